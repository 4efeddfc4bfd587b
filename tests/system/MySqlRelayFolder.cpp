#include "tests/system/MySqlRelayFolder.h"

#include <QFile>
#include <stdexcept>

using namespace Qt::StringLiterals;

MySqlRelayFolder::MySqlRelayFolder(const QString& builtProgram, const testkit::QueueRow& row)
    : program_(folder_.filePath(u"mysql-relay"_s)) {
    queue_.insert(row);
    if (!QFile::copy(builtProgram, program_))
        throw std::runtime_error("cannot copy " + builtProgram.toStdString());
    writeDbIni(queue_.server().login().password);
}

void MySqlRelayFolder::writeDbIni(const QString& password) const {
    QFile ini(dbIniPath());
    const testkit::ScratchDatabase& db = queue_.server();
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        ini.write(u"[MySQL]\r\nDatabase=%1\r\nUser_Name=%2\r\nPassword=%3\r\n"_s
                      .arg(db.name(), db.login().user, password)
                      .toUtf8()) < 0)
        throw std::runtime_error("cannot write db.ini");
}

QProcessEnvironment MySqlRelayFolder::environment(QProcessEnvironment base,
                                                  const testkit::StubSmsService& stub) {
    base.insert(u"MYSQL_UNIX_PORT"_s, testkit::mariaDbSocket());
    base.insert(u"http_proxy"_s, QString::fromLatin1(stub.proxyUrl()));
    return base;
}
