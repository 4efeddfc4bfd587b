#include "vcl/forms/LogMemo.h"

#include "vcl/forms/StandardOutputEcho.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <climits>

namespace {

QStringList splitLines(const QString& text) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    return text.split(lineBreak);
}

} // namespace

TLogMemo::TLogMemo(QWidget* parent)
    : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::black);
    colours.setColor(QPalette::Text, QColor(0, 255, 0));
    setPalette(colours);
    viewport()->setAutoFillBackground(false);
}

void TLogMemo::addLine(const QString& text) {
    if (echo_)
        echo_->add(text);
    const auto add = [this](const QString& line) {
        lines_.append(line);
        noteWidth(line);
    };
    if (text.contains(u'\n') || text.contains(u'\r')) {
        for (const QString& line : splitLines(text))
            add(line);
    } else {
        add(text);
    }
    // Like a memo whose new text goes in at the caret: the caret ends after the
    // new line and the view shows the end, scrolled back to the left edge.
    caret_ = anchor_ = endPosition();
    updateScrollRanges();
    QScrollBar* bar = verticalScrollBar();
    if (caret_.line >= bar->value() + visibleLineCount())
        bar->setValue(static_cast<int>(caret_.line - visibleLineCount() + 1));
    horizontalScrollBar()->setValue(0);
    repaintIfSeen();
}

TLogMemo::~TLogMemo() = default;

void TLogMemo::setEchoToStandardOutput(bool on) {
    if (!on)
        echo_.reset();
    else if (!echo_)
        echo_ = std::make_unique<vcl::StandardOutputEcho>();
}

void TLogMemo::clear() {
    lines_.clear();
    layouts_.clear();
    caret_ = anchor_ = Position{};
    widestLine_ = 0;
    updateScrollRanges();
    repaintIfSeen();
}

void TLogMemo::repaintIfSeen() {
    static const bool offscreen = QGuiApplication::platformName() == u"offscreen";
    if (!offscreen)
        viewport()->update();
}

void TLogMemo::scrollContentsBy(int /*dx*/, int /*dy*/) {
    repaintIfSeen();
}

QString TLogMemo::text() const {
    QStringList all;
    for (qsizetype i = 0; i < lines_.size(); ++i)
        all << lines_.at(i);
    return all.join(u'\n');
}

QString TLogMemo::selectedText() const {
    const Position from = std::min(anchor_, caret_);
    const Position to = std::max(anchor_, caret_);
    if (from == to)
        return {};
    if (from.line == to.line)
        return lines_.at(from.line).mid(from.column, to.column - from.column);
    QStringList parts{lines_.at(from.line).mid(from.column)};
    for (qsizetype i = from.line + 1; i < to.line; ++i)
        parts << lines_.at(i);
    parts << lines_.at(to.line).left(to.column);
    return parts.join(u'\n');
}

void TLogMemo::selectAll() {
    anchor_ = Position{};
    caret_ = endPosition();
    viewport()->update();
}

void TLogMemo::copy() const {
    if (hasSelection())
        QApplication::clipboard()->setText(selectedText());
}

int TLogMemo::lineHeight() const {
    return std::max(1, fontMetrics().lineSpacing());
}

int TLogMemo::visibleLineCount() const {
    return std::max(1, viewport()->height() / lineHeight());
}

TLogMemo::Position TLogMemo::endPosition() const {
    if (lines_.isEmpty())
        return {};
    return {lines_.size() - 1, lines_.at(lines_.size() - 1).size()};
}

TLogMemo::Position TLogMemo::positionAt(const QPoint& point) const {
    if (lines_.isEmpty())
        return {};
    const qsizetype line = std::clamp<qsizetype>(
        verticalScrollBar()->value() + point.y() / lineHeight(), 0, lines_.size() - 1);
    const QString text = lines_.at(line);
    const int x = point.x() + horizontalScrollBar()->value();
    const QFontMetrics metrics = fontMetrics();
    qsizetype column = 0;
    while (column < text.size() && metrics.horizontalAdvance(text.left(column + 1)) -
                                           metrics.horizontalAdvance(text.at(column)) / 2 <=
                                       x)
        ++column;
    return {line, column};
}

void TLogMemo::updateScrollRanges() {
    verticalScrollBar()->setRange(
        0, static_cast<int>(std::clamp<qsizetype>(lines_.size() - visibleLineCount(), 0, INT_MAX)));
    verticalScrollBar()->setPageStep(visibleLineCount());
    horizontalScrollBar()->setRange(0, std::max(0, widestLine_ - viewport()->width() + 4));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

// The horizontal range only needs an upper bound, so lines are counted in
// characters rather than laid out.
void TLogMemo::noteWidth(const QString& line) {
    widestLine_ = std::max(widestLine_, static_cast<int>(std::min<qsizetype>(
                                            line.size() * fontMetrics().maxWidth(), INT_MAX / 2)));
}

void TLogMemo::ensureCaretVisible() {
    QScrollBar* bar = verticalScrollBar();
    if (caret_.line < bar->value())
        bar->setValue(static_cast<int>(caret_.line));
    else if (caret_.line >= bar->value() + visibleLineCount())
        bar->setValue(static_cast<int>(caret_.line - visibleLineCount() + 1));
    const int x = fontMetrics().horizontalAdvance(
        lines_.isEmpty() ? QString() : lines_.at(caret_.line).left(caret_.column));
    QScrollBar* across = horizontalScrollBar();
    if (x < across->value())
        across->setValue(x);
    else if (x > across->value() + viewport()->width() - 4)
        across->setValue(x - viewport()->width() + 4);
}

void TLogMemo::moveCaret(Position to, bool extendSelection) {
    caret_ = to;
    if (!extendSelection)
        anchor_ = to;
    ensureCaretVisible();
    viewport()->update();
}

void TLogMemo::removeSelection() {
    const Position from = std::min(anchor_, caret_);
    const Position to = std::max(anchor_, caret_);
    const QString joined =
        lines_.at(from.line).left(from.column) + lines_.at(to.line).mid(to.column);
    lines_.replace(from.line, joined);
    if (to.line > from.line)
        lines_.remove(from.line + 1, to.line - from.line);
    caret_ = anchor_ = from;
}

void TLogMemo::insertText(const QString& text) {
    if (lines_.isEmpty())
        lines_.append(QString());
    if (hasSelection())
        removeSelection();
    const QString current = lines_.at(caret_.line);
    const QString tail = current.mid(caret_.column);
    const QStringList parts = splitLines(text);
    lines_.replace(caret_.line, current.left(caret_.column) + parts.first());
    for (qsizetype i = 1; i < parts.size(); ++i)
        lines_.insert(caret_.line + i, parts.at(i));
    const qsizetype last = caret_.line + parts.size() - 1;
    const qsizetype column = lines_.at(last).size();
    lines_.replace(last, lines_.at(last) + tail);
    noteWidth(lines_.at(caret_.line));
    noteWidth(lines_.at(last));
    caret_ = anchor_ = Position{last, column};
    updateScrollRanges();
}

void TLogMemo::keyPressEvent(QKeyEvent* event) {
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    const QString current = lines_.isEmpty() ? QString() : lines_.at(caret_.line);
    Position to = caret_;

    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left:
        if (to.column > 0)
            --to.column;
        else if (to.line > 0)
            to = {to.line - 1, lines_.at(to.line - 1).size()};
        moveCaret(to, shift);
        return;
    case Qt::Key_Right:
        if (to.column < current.size())
            ++to.column;
        else if (to.line + 1 < lines_.size())
            to = {to.line + 1, 0};
        moveCaret(to, shift);
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const qsizetype step =
            (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) ? 1 : visibleLineCount();
        const bool up = event->key() == Qt::Key_Up || event->key() == Qt::Key_PageUp;
        to.line = std::clamp<qsizetype>(to.line + (up ? -step : step), 0,
                                        std::max<qsizetype>(0, lines_.size() - 1));
        to.column = lines_.isEmpty() ? 0 : std::min(to.column, lines_.at(to.line).size());
        moveCaret(to, shift);
        return;
    }
    case Qt::Key_Home:
        moveCaret(control ? Position{} : Position{to.line, 0}, shift);
        return;
    case Qt::Key_End:
        moveCaret(control ? endPosition() : Position{to.line, current.size()}, shift);
        return;
    default:
        break;
    }

    if (readOnly_) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        insertText(QApplication::clipboard()->text());
    } else if (event->matches(QKeySequence::Cut)) {
        copy();
        if (hasSelection())
            removeSelection();
    } else if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        if (!hasSelection()) {
            const bool back = event->key() == Qt::Key_Backspace;
            if (back && caret_ == Position{})
                return;
            if (!back && caret_ == endPosition())
                return;
            QKeyEvent step(QEvent::KeyPress, back ? Qt::Key_Left : Qt::Key_Right,
                           Qt::ShiftModifier);
            keyPressEvent(&step);
        }
        removeSelection();
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        insertText(QStringLiteral("\n"));
    } else if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
        insertText(event->text());
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    updateScrollRanges();
    ensureCaretVisible();
    viewport()->update();
}

void TLogMemo::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        moveCaret(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void TLogMemo::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton)
        moveCaret(positionAt(event->position().toPoint()), true);
}

void TLogMemo::contextMenuEvent(QContextMenuEvent* event) {
    if (popupMenu_) {
        popupMenu_->popup(event->globalPos());
        return;
    }
    QMenu menu(this);
    menu.addAction(tr("&Copy"), this, &TLogMemo::copy)->setEnabled(hasSelection());
    menu.addAction(tr("Select &All"), this, &TLogMemo::selectAll);
    menu.exec(event->globalPos());
}

void TLogMemo::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TLogMemo::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void TLogMemo::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRanges();
}

const QStaticText& TLogMemo::layout(qsizetype index, const QString& line) const {
    auto it = layouts_.find(index);
    if (it == layouts_.end() || it->text() != line) {
        QStaticText laidOut(line);
        laidOut.setTextFormat(Qt::PlainText);
        laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
        laidOut.prepare(QTransform(), font());
        it = layouts_.insert(index, laidOut);
    }
    return *it;
}

void TLogMemo::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    painter.setFont(font());
    const QFontMetrics metrics = fontMetrics();
    const int height = lineHeight();
    const int xOffset = -horizontalScrollBar()->value() + 2;
    const Position from = std::min(anchor_, caret_);
    const Position to = std::max(anchor_, caret_);
    const qsizetype first = verticalScrollBar()->value();
    const qsizetype last = std::min(lines_.size(), first + visibleLineCount() + 1);
    const QColor text = palette().color(QPalette::Text);

    for (qsizetype i = first; i < last; ++i) {
        const QString line = lines_.at(i);
        const int top = static_cast<int>(i - first) * height;
        if (from != to && i >= from.line && i <= to.line) {
            const qsizetype start = i == from.line ? from.column : 0;
            const qsizetype end = i == to.line ? to.column : line.size();
            const int left = metrics.horizontalAdvance(line.left(start));
            int width = metrics.horizontalAdvance(line.mid(start, end - start));
            if (i != to.line)
                width += metrics.horizontalAdvance(u' ');
            painter.fillRect(xOffset + left, top, width, height,
                             palette().color(QPalette::Highlight));
        }
        painter.setPen(text);
        painter.drawStaticText(xOffset, top, layout(i, line));
    }
    for (auto it = layouts_.begin(); it != layouts_.end();)
        it = (it.key() < first || it.key() >= last) ? layouts_.erase(it) : std::next(it);
    if (hasFocus() && !readOnly_ && caret_.line >= first && caret_.line < last) {
        const QString line = lines_.isEmpty() ? QString() : lines_.at(caret_.line);
        const int x = xOffset + metrics.horizontalAdvance(line.left(caret_.column));
        painter.fillRect(x, static_cast<int>(caret_.line - first) * height, 1, height, text);
    }
}
