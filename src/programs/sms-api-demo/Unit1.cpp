#include "programs/sms-api-demo/Unit1.h"

#include "core/text/AnsiCodePage.h"
#include "core/text/TextRules.h"
#include "programs/sms-api-demo/HttpPostText.h"
#include "programs/sms-api-demo/ReplyList.h"
#include "protocol/HttpGetText.h"
#include "protocol/RequestUrl.h"
#include "ui_Unit1.h"
#include "vcl/forms/Application.h"

#include <QMouseEvent>
#include <QTextBlock>
#include <QWindow>

namespace apidemo {

namespace {

// The window's place on the screen.
constexpr QPoint screenPosition(189, 94);

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent)
    , ui_(std::make_unique<Ui::TForm1>()) {
    ui_->setupUi(this);
    move(screenPosition);
    connect(ui_->Button2, &QPushButton::clicked, this, vcl::guarded(this, &TForm1::Button2Click));
    connect(ui_->btnGet, &QPushButton::clicked, this, vcl::guarded(this, &TForm1::btnGetClick));
    // A memo's double clicks reach its viewport.
    ui_->mmGet->viewport()->installEventFilter(this);
}

TForm1::~TForm1() = default;

QLineEdit* TForm1::uid() const {
    return ui_->uid;
}

QLineEdit* TForm1::pwd() const {
    return ui_->pwd;
}

QPlainTextEdit* TForm1::mob() const {
    return ui_->mob;
}

QPlainTextEdit* TForm1::content() const {
    return ui_->content;
}

QPlainTextEdit* TForm1::btxt() const {
    return ui_->btxt;
}

QPushButton* TForm1::Button2() const {
    return ui_->Button2;
}

QPlainTextEdit* TForm1::mmGet() const {
    return ui_->mmGet;
}

QPushButton* TForm1::btnGet() const {
    return ui_->btnGet;
}

void TForm1::Button2Click() {
    const protocol::request::SendValues values{ui_->uid->text(), ui_->pwd->text(),
                                               recipientList(memoText(ui_->mob)),
                                               memoText(ui_->content)};
    appendLine(ui_->btxt, protocol::HttpGetText(protocol::request::apiDemoSendUrl(values),
                                                protocol::GetTextForm::Demo));
}

void TForm1::mmGetDblClick() {
    ui_->mmGet->clear();
}

void TForm1::btnGetClick() {
    const QString url = protocol::request::replyListUrl(core::trimText(ui_->uid->text()),
                                                        core::trimText(ui_->pwd->text()));
    const QByteArray answer = HttpPostText(url);
    appendLine(ui_->mmGet, core::fromAnsi(answer));
    // A record with too few fields raises once the lines before it are shown;
    // the failure goes on to the application's error box.
    replyListLines(answer, [this](const QString& line) { appendLine(ui_->mmGet, line); });
}

bool TForm1::event(QEvent* event) {
    if (outerSize_.fit(*this, *event))
        move(screenPosition);
    return QWidget::event(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->mmGet->viewport() && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        mmGetDblClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QString memoText(const QPlainTextEdit* memo) {
    QString text = memo->toPlainText();
    text.replace(u'\n', QStringLiteral("\r\n"));
    return text;
}

QString recipientList(const QString& text) {
    QString list = text;
    list.replace(QStringLiteral("\r\n"), QStringLiteral(","));
    list.replace(u'\n', u',');
    return list;
}

void appendLine(QPlainTextEdit* memo, const QString& text) {
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTextCursor cursor = memo->textCursor();
    cursor.movePosition(QTextCursor::End);
    if (!cursor.block().text().isEmpty())
        cursor.insertText(QStringLiteral("\n"));
    cursor.insertText(line + u'\n');
    memo->setTextCursor(cursor);
    memo->ensureCursorVisible();
}

} // namespace apidemo
