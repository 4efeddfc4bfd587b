#pragma once

#include "vcl/forms/OuterSize.h"

#include <QWidget>
#include <memory>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace apidemo {

namespace Ui {
class TForm1;
}

// The demo client's window, Form1: the account, sending one typed message to
// the numbers of the recipient box, and fetching the replies the account has
// received. Layout, captions, fonts, colours and tab order are in Unit1.ui.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The components, by the names the form gives them.
    QLineEdit* uid() const;
    QLineEdit* pwd() const;
    QPlainTextEdit* mob() const;
    QPlainTextEdit* content() const;
    QPlainTextEdit* btxt() const;
    QPushButton* Button2() const;
    QPlainTextEdit* mmGet() const;
    QPushButton* btnGet() const;

    // Sends the message to the numbers of mob and appends the service's
    // answer to btxt as one line, an empty one when the send failed.
    void Button2Click();
    // Empties mmGet.
    void mmGetDblClick();
    // Fetches the reply list into mmGet: the answer as received, then one
    // line per reply. A failed request, or a record with too few fields,
    // raises to the application's error box.
    void btnGetClick();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::TForm1> ui_;
    vcl::OuterSize outerSize_{QSize(709, 559)}; // frame included
};

// A memo's whole text with CR LF line breaks between its lines.
QString memoText(const QPlainTextEdit* memo);

// The recipient numbers of mob's text for the to value: every line break
// (CR LF, or LF alone) becomes one comma; nothing else changes.
QString recipientList(const QString& text);

// Appends text to the memo as a new line: it starts on a line of its own and
// ends with a line break, also when it is empty. Its own line breaks, CR LF
// or LF, start further lines.
void appendLine(QPlainTextEdit* memo, const QString& text);

} // namespace apidemo
