#pragma once

#include "vcl/forms/LogLineStore.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QStaticText>
#include <memory>

namespace vcl {
class StandardOutputEcho;
}

// The Log memo of the gateway windows: lines of lime text on black, no word
// wrap, no scroll bars, each new line appended at the end with the view
// following it. Only the visible lines are laid out and painted, and the
// lines are held in a LogLineStore, so a log that runs for months stays cheap.
// Text can be selected and copied; unless read-only, the operator can also
// type into it.
class TLogMemo : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TLogMemo(QWidget* parent = nullptr);

    // Appends the text at the end; each line break in it starts another line.
    void addLine(const QString& text);

    // Echo: every text appended from then on is also written to standard
    // output, as one line with its date and its repeats collapsed
    // (StandardOutputEcho), so that a journal or a redirect keeps the log of a
    // gateway that runs without a screen. Off by default; the gateway windows
    // switch it on.
    ~TLogMemo() override;
    bool echoesToStandardOutput() const { return echo_ != nullptr; }
    void setEchoToStandardOutput(bool on);
    void clear();

    qsizetype lineCount() const { return lines_.size(); }
    QString line(qsizetype index) const { return lines_.at(index); }
    // All lines joined by line feeds (for small logs).
    QString text() const;
    const vcl::LogLineStore& lines() const { return lines_; }

    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }

    // The menu a right click opens; without one, a menu to copy and select all.
    void setPopupMenu(QMenu* menu) { popupMenu_ = menu; }

    QString selectedText() const;
    void selectAll();
    void copy() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // A place in the text: a line and a position in it.
    struct Position {
        qsizetype line = 0;
        qsizetype column = 0;
        // NOLINTNEXTLINE(modernize-use-nullptr): clang-tidy 14 sees a 0 in the defaulted body
        auto operator<=>(const Position&) const = default;
    };

    // Schedules a paint of the lines for a memo that someone can see. On the
    // offscreen platform (a gateway without a display) nobody sees anything,
    // and a hidden window (in the tray) is not painted by Qt either; either is
    // painted whole from its lines when it is shown or grabbed.
    void repaintIfSeen();
    int lineHeight() const;
    int visibleLineCount() const;
    Position positionAt(const QPoint& point) const;
    Position endPosition() const;
    void moveCaret(Position to, bool extendSelection);
    void ensureCaretVisible();
    void updateScrollRanges();
    void noteWidth(const QString& line);
    bool hasSelection() const { return anchor_ != caret_; }
    void removeSelection();
    void insertText(const QString& text);
    // The laid-out text of a visible line, kept while the line stays in view.
    const QStaticText& layout(qsizetype index, const QString& line) const;

    vcl::LogLineStore lines_;
    Position caret_;
    Position anchor_;
    int widestLine_ = 0;
    bool readOnly_ = false;
    std::unique_ptr<vcl::StandardOutputEcho> echo_;
    QPointer<QMenu> popupMenu_;
    mutable QHash<qsizetype, QStaticText> layouts_;
};
