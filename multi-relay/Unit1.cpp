#include "Unit1.h"

#include "ADOQuery.h"
#include "AnswerWriteBack.h"
#include "Application.h"
#include "Clock.h"
#include "HttpGetText.h"
#include "ImageList.h"
#include "OnlineCheckThread.h"
#include "PopupMenu.h"
#include "QtTrayShell.h"
#include "QueueStatements.h"
#include "RequestUrl.h"
#include "TextRules.h"
#include "TrayIcon.h"

#include <QCloseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// The two images the tray icon alternates between: a message bubble, lit and dim.
QImage trayImage(bool lit) {
    QImage image(32, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(lit ? QColor(0, 160, 0) : QColor(0, 80, 0));
    painter.drawRoundedRect(QRectF(1, 1, 30, 14), 4, 4);
    painter.setPen(lit ? QColor(Qt::white) : QColor(150, 200, 150));
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, 32, 16), Qt::AlignCenter, u"SMS"_s);
    return image;
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent)
    , shell_(std::make_shared<QtTrayShell>())
    , logHandOff_(this, [this](const QString& line) { memo1->addLine(line); }) {
    setupUi(this);
    memo1->setReadOnly(true);
    memo1->setEchoToStandardOutput(true);

    conn.setLoginPrompt(false);
    conn.setConnectionString(u"Provider=Microsoft.Jet.OLEDB.4.0"_s);

    iglIcons = new TImageList(32, 16, this);
    iglIcons->Add(trayImage(true));
    iglIcons->Add(trayImage(false));

    PopupMenu1 = new TPopupMenu(this);
    PopupMenu1->SetAlignment(paRight);
    mnuShowHide = PopupMenu1->addAction(u"显示/隐藏(&G)"_s);
    N1 = PopupMenu1->addSeparator();
    mnuExit = PopupMenu1->addAction(u"退出(&X)"_s);
    connect(mnuShowHide, &QAction::triggered, this, guarded(this, &TForm1::mnuShowHideClick));
    connect(mnuExit, &QAction::triggered, this, guarded(this, &TForm1::mnuExitClick));
    memo1->setPopupMenu(PopupMenu1);

    shell_->setMainWindow(this);
    TTrayIconProperties tray;
    tray.Visible = true;
    tray.Hint = u"Velmora"_s;
    tray.PopupMenu = PopupMenu1;
    tray.Hide = true;
    tray.RestoreOn = imNone;
    tray.PopupMenuOn = imRightClickUp;
    tray.Icons = iglIcons;
    tray.IconIndex = 0;
    tray.AnimateInterval = 2000;
    tray.Animate = true;
    tray.OnClick = [this](QObject* Sender) {
        runHandler([this, Sender] { TrayIcon1Click(Sender); });
    };
    TrayIcon1 = LoadTrayIcon(this, shell_, tray);

    Timer2 = new QTimer(this);
    Timer2->setInterval(60000);
    connect(Timer2, &QTimer::timeout, this, guarded(this, &TForm1::Timer2Timer));
    Timer2->start();
}

TForm1::~TForm1() {
    logHandOff_.close();
    stopWorker();
}

void TForm1::stopWorker() {
    if (!worker_)
        return;
    cancelRequests_ = true;
    worker_->stop();
    if (!worker_->wait(QDeadlineTimer(workerStopTimeout))) {
        std::fprintf(stderr,
                     "multi-relay: the send worker did not stop within %lld s (a database call "
                     "has not returned); ending the process\n",
                     static_cast<long long>(workerStopTimeout.count()));
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    worker_.reset();
}

void TForm1::logLine(const QString& line) {
    logHandOff_.post(line);
}

void TForm1::FormShow() {
    readGatewaySettings(settings);
    conn.setConnectionString(settings.Connecationstring);
    setWindowTitle(u"短信网关-监控开启中..."_s);
    memo1->addLine(u"数据库类型："_s + settings.dbtype + u"   access/mssql/mysql/oracle"_s);
    memo1->addLine(u"启动成功  "_s + timeText(currentDateTime()));
    TrayIcon1->RestoreFromTray();
    worker_ = std::make_unique<OnlineCheckThread>(
        this, std::chrono::milliseconds(sendSpeedMilliseconds(settings.send_speed)));
    worker_->start();
}

void TForm1::Timer2Timer() {
    memo1->clear();
    memo1->addLine(u"执行清屏 时间： "_s + timeText(currentDateTime()));
}

void TForm1::FormClose() {
    writeGatewaySettings(settings);
}

void TForm1::TrayIcon1Click(QObject*) {
    if (shell_->isIconic(shell_->applicationHandle()))
        TrayIcon1->RestoreFromTray();
    else
        TrayIcon1->MinimizeToTray();
}

void TForm1::mnuShowHideClick() {
    TrayIcon1Click(mnuShowHide);
}

void TForm1::mnuExitClick() {
    close();
}

void TForm1::SendCycle() {
    // Making and setting up the cycle's objects: a failure goes to the worker.
    auto connection = std::make_unique<TADOConnection>();
    connection->setLoginPrompt(false);
    connection->setConnectionString(conn.connectionString());
    auto selectQuery = std::make_unique<TADOQuery>();
    auto updateQuery = std::make_unique<TADOQuery>();
    try {
        selectQuery->setConnection(connection.get());
        updateQuery->setConnection(connection.get());
    } catch (...) {
        logLine(u"查询数据时异常"_s);
        return;
    }

    // Kept apart from the query, which may be gone when a late step fails.
    QString statementText;
    try {
        if (const auto statement =
                queue::multiRelayDueRowStatement(settings.dbtype, currentDateTime()))
            selectQuery->addSqlLine(*statement);
        statementText = selectQuery->sqlText();
        selectQuery->open();
        if (!selectQuery->isEmpty()) {
            const auto field = [&](const char16_t* name) -> const TField& {
                return selectQuery->fieldByName(name);
            };
            // Marked before anything else is read: from here on the row is
            // never offered again, whatever happens to this cycle.
            const qint32 id = field(u"id").asInteger();
            updateQuery->setSqlText(queue::multiRelayMarkStatement(id));
            updateQuery->execSql();

            request::SendValues values;
            values.id = trimText(field(u"userid").asString());
            values.pwd = trimText(field(u"pwd").asString());
            values.to = trimText(field(u"mobno").asString());
            values.content = trimText(field(u"msg").asString());
            // The task line's date too is read before the request: a row
            // whose intime cannot be read is marked and not sent, rather than
            // sent with its answer lost.
            const QString intime = dateTimeText(field(u"intime").asDateTime());
            const QString url =
                request::multiRelaySendUrl(settings.SMSGateway, values, currentDateTime());
            const QString answer = HttpGetText(
                url, GetTextForm::MultiRelay, [this](const QString& line) { logLine(line); },
                &cancelRequests_);

            logLine(u"任务信息："_s + intime + u'/' + field(u"msg").asString());
            logLine(field(u"userid").asString() + u'/' + u"返回状态:"_s + answer);

            // An answer longer than sendvtag takes is stored cut to fit.
            const auto writeAnswer = [&](const QString& text) {
                updateQuery->setSqlText(queue::multiRelayAnswerStatement());
                updateQuery->setParameter(u"sendvtag"_s, text);
                updateQuery->setParameter(u"id"_s, id);
                updateQuery->execSql();
            };
            TFieldList row;
            row.append(field(u"id"));
            queue::writeAnswerThatFits(answer, field(u"sendvtag").size(), writeAnswer, {}, row);
        }
        selectQuery->close();
        selectQuery.reset();
        updateQuery->close();
        updateQuery.reset();
        connection->close();
        connection.reset();
    } catch (...) {
        logLine(statementText);
        logLine(u"请检查数据库设置和连接网络!"_s);
        // Each object once: what the normal end released already is gone.
        // A failure here goes to the worker.
        if (selectQuery) {
            selectQuery->close();
            selectQuery.reset();
        }
        if (updateQuery) {
            updateQuery->close();
            updateQuery.reset();
        }
        if (connection) {
            connection->close();
            connection.reset();
        }
    }
}

bool TForm1::event(QEvent* event) {
    // Once framed, the window is centred anew at its outer size.
    if (outerSize_.fit(*this, *event))
        if (const QScreen* display = screen())
            move(display->geometry().center() -
                 QPoint(outerSize_.size().width() / 2, outerSize_.size().height() / 2));
    return QWidget::event(event);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Restoring from the notification area shows the window again; the start
    // sequence belongs to the first showing only.
    if (shown_)
        return;
    shown_ = true;
    if (const QScreen* display = screen())
        move(display->geometry().center() - QPoint(width() / 2, height() / 2));
    runHandler([this] { FormShow(); });
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The window closes only once the settings are written; a failed write
    // goes to the error box and the window stays open.
    event->ignore();
    runHandler([this, event] {
        FormClose();
        event->accept();
        emit closed();
    });
}
