#include "programs/sms-api-demo/Unit1.h"
#include "core/net/HttpClient.h"
#include "core/text/AnsiCodePage.h"
#include "protocol/RequestUrl.h"
#include "testkit/ErrorBoxes.h"
#include "testkit/LoopbackPorts.h"
#include "testkit/StubSmsService.h"
#include "testkit/TestEnvironment.h"
#include "vcl/forms/Application.h"

#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using core::answerBodyLimit;

QString applicationTitle() {
    return static_cast<TApplication*>(QCoreApplication::instance())->title();
}

QString query(const std::string& target) {
    const QString text = QString::fromStdString(target);
    return text.mid(text.indexOf(u'?') + 1);
}

// ---- the window -------------------------------------------------------------

struct ControlCase {
    const char* name;
    const char* className;
    const char* parent;
    QRect geometry;
    QString text; // caption or initial content
};

QString controlText(const QWidget* w) {
    if (const auto* box = qobject_cast<const QGroupBox*>(w))
        return box->title();
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (const auto* button = qobject_cast<const QPushButton*>(w))
        return button->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(w))
        return edit->text();
    if (const auto* memo = qobject_cast<const QPlainTextEdit*>(w))
        return memo->toPlainText();
    return {};
}

TEST(DemoWindow, HoldsEveryControlAtItsPlaceWithItsCaption) {
    const ControlCase controls[] = {
        {"GroupBox3", "QGroupBox", "Form1", {16, 8, 649, 57}, QStringLiteral("账号")},
        {"Label2", "QLabel", "GroupBox3", {16, 20, 32, 13}, QStringLiteral("账号")},
        {"uid", "QLineEdit", "GroupBox3", {64, 16, 121, 21}, {}},
        {"Label3", "QLabel", "GroupBox3", {200, 20, 32, 13}, QStringLiteral("密码")},
        {"pwd", "QLineEdit", "GroupBox3", {240, 16, 121, 21}, {}},
        {"GroupBox2", "QGroupBox", "Form1", {16, 72, 649, 201}, QStringLiteral("发送短信")},
        {"Label5", "QLabel", "GroupBox2", {8, 20, 169, 13}, QStringLiteral("接收手机号")},
        {"Label7",
         "QLabel",
         "GroupBox2",
         {8, 34, 177, 13},
         QStringLiteral("(11位手机号)多个号请换行")},
        {"mob", "QPlainTextEdit", "GroupBox2", {8, 49, 185, 136}, {}},
        {"Label6", "QLabel", "GroupBox2", {200, 16, 73, 13}, QStringLiteral("短信内容")},
        {"content",
         "QPlainTextEdit",
         "GroupBox2",
         {200, 32, 377, 65},
         QStringLiteral("你好.恭喜发财！")},
        {"Label4", "QLabel", "GroupBox2", {200, 104, 73, 13}, QStringLiteral("返回状态")},
        {"btxt", "QPlainTextEdit", "GroupBox2", {200, 120, 257, 65}, {}},
        {"Button2", "QPushButton", "GroupBox2", {464, 120, 89, 25}, QStringLiteral("发送短信")},
        {"GroupBox1", "QGroupBox", "Form1", {16, 280, 649, 241}, QStringLiteral("接收回复")},
        {"mmGet", "QPlainTextEdit", "GroupBox1", {16, 16, 617, 145}, {}},
        {"btnGet", "QPushButton", "GroupBox1", {16, 168, 81, 25}, QStringLiteral("接收回复")},
        {"Label1",
         "QLabel",
         "GroupBox1",
         {112, 168, 505, 57},
         QStringLiteral("如果手机收到短信的号码是106开头的，才能进行回复")},
    };
    apidemo::TForm1 form;
    form.show();
    EXPECT_EQ(form.objectName(), QStringLiteral("Form1"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("短信API示例客户端"));
    // The offscreen platform draws no frame: the outer size is the client size.
    EXPECT_EQ(form.frameGeometry(), QRect(189, 94, 709, 559));
    for (const ControlCase& c : controls) {
        SCOPED_TRACE(c.name);
        const auto* w = form.findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->inherits(c.className));
        EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(c.parent));
        EXPECT_EQ(w->geometry(), c.geometry);
        EXPECT_EQ(controlText(w), c.text);
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
            EXPECT_FALSE(label->wordWrap());
        }
        if (const auto* memo = qobject_cast<const QPlainTextEdit*>(w)) {
            EXPECT_FALSE(memo->isReadOnly());
            EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
            EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            EXPECT_TRUE(memo->tabChangesFocus());
        }
    }
}

TEST(DemoWindow, FontsColoursAndThePasswordMask) {
    apidemo::TForm1 form;
    form.show();
    const auto* GroupBox2 = form.findChild<QGroupBox*>(QStringLiteral("GroupBox2"));
    auto* Label1 = form.findChild<QLabel*>(QStringLiteral("Label1"));
    auto* Label7 = form.findChild<QLabel*>(QStringLiteral("Label7"));
    ASSERT_TRUE(GroupBox2 && Label1 && Label7);
    const auto expectFont = [](const QWidget* w, const QString& family, int pixels) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_EQ(w->font().family(), family);
        EXPECT_EQ(w->font().pixelSize(), pixels);
    };
    for (const QWidget* w :
         {static_cast<const QWidget*>(&form), static_cast<const QWidget*>(GroupBox2),
          static_cast<const QWidget*>(Label7), static_cast<const QWidget*>(form.uid()),
          static_cast<const QWidget*>(form.btxt()), static_cast<const QWidget*>(form.mmGet()),
          static_cast<const QWidget*>(form.btnGet())})
        expectFont(w, QStringLiteral("MS Sans Serif"), 11);
    expectFont(form.mob(), QStringLiteral("黑体"), 20);
    expectFont(form.content(), QStringLiteral("MS Sans Serif"), 16);

    // Label7's whole rectangle is yellow behind its text; Label1's text is red.
    const QImage note = Label7->grab().toImage();
    int yellow = 0;
    for (int y = 0; y < note.height(); ++y)
        for (int x = 0; x < note.width(); ++x)
            yellow += note.pixelColor(x, y) == QColor(255, 255, 0);
    EXPECT_GT(yellow, note.width() * note.height() / 2);
    EXPECT_EQ(note.pixelColor(note.width() - 1, note.height() - 1), QColor(255, 255, 0));
    const QImage warning = Label1->grab().toImage();
    int red = 0;
    for (int y = 0; y < warning.height(); ++y)
        for (int x = 0; x < warning.width(); ++x)
            red += warning.pixelColor(x, y).red() - warning.pixelColor(x, y).green() > 100;
    EXPECT_GT(red, 50);
    EXPECT_EQ(Label1->palette().color(QPalette::WindowText), QColor(255, 0, 0));

    EXPECT_EQ(form.pwd()->echoMode(), QLineEdit::Password);
    form.pwd()->setText(QStringLiteral("ab c"));
    EXPECT_EQ(form.pwd()->displayText(), QStringLiteral("****"));
}

TEST(DemoWindow, TabOrderFollowsEachGroupInTurnAndTheFirstControlHasTheFocus) {
    apidemo::TForm1 form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), form.btxt());

    const QList<QWidget*> expected = {form.btxt(), form.content(), form.mob(),   form.Button2(),
                                      form.pwd(),  form.uid(),     form.mmGet(), form.btnGet()};
    QList<QWidget*> chain;
    for (QWidget* w = form.nextInFocusChain(); w != &form; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            chain << w;
    EXPECT_EQ(chain, expected);
    for (qsizetype i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected[i]) << i;
    }
}

// ---- sending ----------------------------------------------------------------

TEST(RecipientList, EveryLineBreakBecomesOneCommaAndNothingElseChanges) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("13800000000\r\n13900000000"), QStringLiteral("13800000000,13900000000")},
        {QStringLiteral("13800000000\n13900000000"), QStringLiteral("13800000000,13900000000")},
        {QStringLiteral("138\r\n\r\n139"), QStringLiteral("138,,139")},
        {QStringLiteral("138\r\n"), QStringLiteral("138,")},
        {QStringLiteral(" 138 \r\n 139\t"), QStringLiteral(" 138 , 139\t")},
        {QStringLiteral("138\r139"), QStringLiteral("138\r139")},
        {QStringLiteral("138\r\r\n139"), QStringLiteral("138\r,139")},
        {QString(), QString()},
    };
    for (const auto& [text, list] : cases)
        EXPECT_EQ(apidemo::recipientList(text), list) << text.toStdString();
}

TEST(DemoSend, TheServiceSeesTheTypedValuesUntrimmedInTheFixedForm) {
    testkit::StubSmsService service;
    testkit::ScopedEnvironment proxy("http_proxy", service.proxyUrl());
    apidemo::TForm1 form;
    form.show();
    form.uid()->setText(QStringLiteral(" acc "));
    form.pwd()->setText(QStringLiteral("p&w"));
    form.mob()->setPlainText(QStringLiteral("13800000000\n\n 13900000000\n"));
    QTest::mouseClick(form.Button2(), Qt::LeftButton);

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(QString::fromStdString(requests[0].target),
              protocol::request::apiDemoSendUrl({QStringLiteral(" acc "), QStringLiteral("p&w"),
                                                 QStringLiteral("13800000000,, 13900000000,"),
                                                 QStringLiteral("你好.恭喜发财！")}));
    EXPECT_TRUE(QString::fromStdString(requests[0].target)
                    .startsWith(protocol::request::sendEndpointFixedPort() + u'?'));
    // The default message in the ANSI code page, percent-encoded.
    EXPECT_EQ(query(requests[0].target),
              QStringLiteral("id=%20acc%20&pwd=p%26w&to=13800000000%2C%2C%2013900000000%2C"
                             "&content=%C4%E3%BA%C3.%B9%A7%CF%B2%B7%A2%B2%C6%A3%A1&time="));
}

TEST(DemoSend, EmptyBoxesStillSendEveryKeyAndTwoLinesTravelWithTheirLineBreak) {
    testkit::StubSmsService service;
    testkit::ScopedEnvironment proxy("http_proxy", service.proxyUrl());
    apidemo::TForm1 form;
    form.show();
    form.content()->clear();
    QTest::mouseClick(form.Button2(), Qt::LeftButton);
    form.content()->setPlainText(QStringLiteral("a b\nc"));
    QTest::mouseClick(form.Button2(), Qt::LeftButton);

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(query(requests[0].target), QStringLiteral("id=&pwd=&to=&content=&time="));
    EXPECT_EQ(query(requests[1].target), QStringLiteral("id=&pwd=&to=&content=a%20b%0D%0Ac&time="));
}

TEST(DemoSend, EachSendAppendsOneLineToBtxtAndAFailedSendAnEmptyOne) {
    testkit::StubSmsService service;
    testkit::ScopedEnvironment proxy("http_proxy", service.proxyUrl());
    testkit::ErrorBoxes boxes;
    apidemo::TForm1 form;
    form.show();
    const std::pair<int, std::string> answers[] = {
        {500, "busy"}, {200, "0,\xb3\xc9\xb9\xa6"}, {404, "gone"}, {200, " ok "}};
    for (const auto& [status, body] : answers) {
        service.respondWith(status, body);
        QTest::mouseClick(form.Button2(), Qt::LeftButton);
    }
    EXPECT_EQ(form.btxt()->toPlainText(), QStringLiteral("\n0,成功\n\n ok \n"));
    EXPECT_EQ(service.requests().size(), 4u);

    // A service that cannot be reached gives an empty line as well.
    testkit::ScopedEnvironment unreachable("http_proxy",
                                           QByteArray("http://127.0.0.1:") +
                                               QByteArray::number(testkit::freeLoopbackPort()));
    QTest::mouseClick(form.Button2(), Qt::LeftButton);
    EXPECT_EQ(form.btxt()->toPlainText(), QStringLiteral("\n0,成功\n\n ok \n\n"));
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST(AppendLine, StartsALineOfItsOwnAndEndsIt) {
    QPlainTextEdit memo;
    apidemo::appendLine(&memo, QStringLiteral("a\r\nb"));
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("a\nb\n"));
    memo.moveCursor(QTextCursor::End);
    memo.insertPlainText(QStringLiteral("typed"));
    apidemo::appendLine(&memo, QString());
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("a\nb\ntyped\n\n"));
}

TEST(DemoWindow, DoubleClickOnMmGetEmptiesItAndLeavesBtxt) {
    apidemo::TForm1 form;
    form.show();
    apidemo::appendLine(form.mmGet(), QStringLiteral("reply one"));
    apidemo::appendLine(form.mmGet(), QStringLiteral("reply two"));
    apidemo::appendLine(form.btxt(), QStringLiteral("0,ok"));
    QTest::mouseDClick(form.mmGet()->viewport(), Qt::LeftButton);
    EXPECT_EQ(form.mmGet()->toPlainText(), QString());
    EXPECT_EQ(form.btxt()->toPlainText(), QStringLiteral("0,ok\n"));
}

// ---- replies ----------------------------------------------------------------

TEST(DemoReplies, ThePostOnTheWireAndTheLinesInMmGet) {
    testkit::StubSmsService service;
    testkit::ScopedEnvironment proxy("http_proxy", service.proxyUrl());
    testkit::ErrorBoxes boxes;
    // GBK bytes under a label that says otherwise: the body is read in the
    // ANSI code page all the same.
    service.respondWith(200,
                        core::toAnsi(QStringLiteral("13800138000|你 好|10657|2024-05-01 10:20<br>"
                                                    "13900139000|收到|10658|2024-05-02<br>"))
                            .toStdString(),
                        "text/html; charset=utf-8");
    apidemo::TForm1 form;
    form.show();
    form.uid()->setText(QStringLiteral(" \tacc "));
    form.pwd()->setText(QStringLiteral(" p w\t"));
    QTest::mouseClick(form.btnGet(), Qt::LeftButton);

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& post = requests[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.version, "HTTP/1.0");
    EXPECT_EQ(post.body, "");
    ASSERT_EQ(post.headers.count("Content-Type"), 1u);
    EXPECT_EQ(post.headers.find("Content-Type")->second, "application/x-www-form-urlencoded");
    EXPECT_EQ(QString::fromStdString(post.target),
              protocol::request::replyListUrl(QStringLiteral("acc"), QStringLiteral("p w")));
    EXPECT_EQ(query(post.target), QStringLiteral("id=acc&pwd=p%20w"));

    EXPECT_EQ(
        form.mmGet()->toPlainText(),
        QStringLiteral("13800138000|你 好|10657|2024-05-01 10:20<br>"
                       "13900139000|收到|10658|2024-05-02<br>\n"
                       "接收号码:13800138000  短信内容:你^好  端口号:10657  时间:2024-05-01^10:20\n"
                       "接收号码:13900139000  短信内容:收到  端口号:10658  时间:2024-05-02\n"));
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST(DemoReplies, ARecordWithTooFewFieldsShowsTheLinesBeforeThenTheErrorBox) {
    testkit::StubSmsService service;
    testkit::ScopedEnvironment proxy("http_proxy", service.proxyUrl());
    testkit::ErrorBoxes boxes;
    service.respondWith(200, "138|a|106|t<br>139|b|106<br>140|c|106|t<br>");
    apidemo::TForm1 form;
    form.show();
    QTest::mouseClick(form.btnGet(), Qt::LeftButton);
    EXPECT_EQ(form.mmGet()->toPlainText(),
              QStringLiteral("138|a|106|t<br>139|b|106<br>140|c|106|t<br>\n"
                             "接收号码:138  短信内容:a  端口号:106  时间:t\n"));
    EXPECT_EQ(boxes.shown,
              QStringList{applicationTitle() + QStringLiteral("|List index out of bounds (3)")});

    // The program goes on: the next click fetches and fails the same way.
    QTest::mouseClick(form.btnGet(), Qt::LeftButton);
    EXPECT_EQ(boxes.shown.size(), 2);
    EXPECT_EQ(service.requests().size(), 2u);
}

TEST(DemoReplies, RepeatedClicksAppendTheWholeAnswerEachTime) {
    testkit::StubSmsService service;
    testkit::ScopedEnvironment proxy("http_proxy", service.proxyUrl());
    apidemo::TForm1 form;
    form.show();
    service.respondWith(200, "138|a|106|t<br>");
    QTest::mouseClick(form.btnGet(), Qt::LeftButton);
    service.respondWith(200, "");
    QTest::mouseClick(form.btnGet(), Qt::LeftButton);
    service.respondWith(200, "-1");
    QTest::mouseClick(form.btnGet(), Qt::LeftButton);
    service.respondWith(200, "138|a|106|t<br>");
    QTest::mouseClick(form.btnGet(), Qt::LeftButton);
    EXPECT_EQ(form.mmGet()->toPlainText(),
              QStringLiteral("138|a|106|t<br>\n接收号码:138  短信内容:a  端口号:106  时间:t\n"
                             "\n"
                             "-1\n"
                             "138|a|106|t<br>\n接收号码:138  短信内容:a  端口号:106  时间:t\n"));
    EXPECT_EQ(service.requests().size(), 4u);
}

TEST(DemoReplies, AFailedRequestShowsTheErrorBoxAndLeavesMmGetUnchanged) {
    testkit::StubSmsService service;
    struct FailureCase {
        const char* name;
        int status; // 0: nothing listens
        std::string contains;
    };
    const FailureCase failures[] = {
        {"Unreachable", 0, ""},
        {"ServerError", 500, " 500 "},
        {"NotFound", 404, " 404 "},
        {"RedirectNotFollowed", 302, " 302 "},
        // The reply list under a body longer than the limit.
        {"LongerThanTheLimit", 200, "The answer is longer than 1 MiB"},
    };
    for (const FailureCase& c : failures) {
        SCOPED_TRACE(c.name);
        const QByteArray proxyUrl =
            c.status == 0
                ? QByteArray("http://127.0.0.1:") + QByteArray::number(testkit::freeLoopbackPort())
                : service.proxyUrl();
        testkit::ScopedEnvironment proxy("http_proxy", proxyUrl);
        service.setResponder([&](const httplib::Request&, httplib::Response& response) {
            response.status = c.status;
            if (c.status == 302)
                response.set_header("Location", "http://127.0.0.1/elsewhere");
            std::string body = "138|a|106|t<br>";
            if (c.status == 200)
                body.resize(answerBodyLimit + 1, 'x');
            response.set_content(body, "text/plain");
        });
        testkit::ErrorBoxes boxes;
        apidemo::TForm1 form;
        form.show();
        form.pwd()->setText(QStringLiteral("secret"));
        apidemo::appendLine(form.mmGet(), QStringLiteral("earlier"));
        QTest::mouseClick(form.btnGet(), Qt::LeftButton);
        EXPECT_EQ(form.mmGet()->toPlainText(), QStringLiteral("earlier\n"));
        ASSERT_EQ(boxes.shown.size(), 1);
        const QString box = boxes.shown[0];
        EXPECT_TRUE(box.startsWith(applicationTitle() + u'|'));
        EXPECT_GT(box.size(), applicationTitle().size() + 1);
        EXPECT_TRUE(box.contains(QString::fromStdString(c.contains))) << box.toStdString();
        EXPECT_FALSE(box.contains(QStringLiteral("secret")));
    }
}

} // namespace
