#include "core/output/MaskedText.h"

#include <gtest/gtest.h>

namespace {

TEST(MaskedText, MasksTheUserInfoOfEveryUrlAndEveryPasswordValue) {
    struct Case {
        QString text;
        QString userInfoMasked; // maskUrlUserInfo
        QString secretsMasked;  // maskSecrets
    };
    const Case cases[] = {
        {QStringLiteral("http://user:secret@host:8080/sys_port/gateway/?id=a"),
         QStringLiteral("http://******@host:8080/sys_port/gateway/?id=a"),
         QStringLiteral("http://******@host:8080/sys_port/gateway/?id=a")},
        // A user alone, an '@' inside the password, and two URLs in a text.
        {QStringLiteral("from https://ops@h/x to ftp://a:p@ss@h2 done"),
         QStringLiteral("from https://******@h/x to ftp://******@h2 done"),
         QStringLiteral("from https://******@h/x to ftp://******@h2 done")},
        // An '@' after the host belongs to the path or the query.
        {QStringLiteral("http://h/mail@x?to=a@b"), QStringLiteral("http://h/mail@x?to=a@b"),
         QStringLiteral("http://h/mail@x?to=a@b")},
        {QStringLiteral("GET http://h/?id=a&pwd=s3cr3t&to=1"),
         QStringLiteral("GET http://h/?id=a&pwd=s3cr3t&to=1"),
         QStringLiteral("GET http://h/?id=a&pwd=******&to=1")},
        {QStringLiteral("Cannot connect to Driver={MariaDB Unicode};UID=u;PASSWORD={a;b};DB=q"),
         QStringLiteral("Cannot connect to Driver={MariaDB Unicode};UID=u;PASSWORD={a;b};DB=q"),
         QStringLiteral("Cannot connect to Driver={MariaDB Unicode};UID=u;PASSWORD=******;DB=q")},
        {QStringLiteral("Pwd = \"x y\"; Password='z'"),
         QStringLiteral("Pwd = \"x y\"; Password='z'"),
         QStringLiteral("Pwd = ******; Password=******")},
        // Words that only end like a key, and MariaDB's own report, stay.
        {QStringLiteral("newpwd=1; Access denied (using password: YES)"),
         QStringLiteral("newpwd=1; Access denied (using password: YES)"),
         QStringLiteral("newpwd=1; Access denied (using password: YES)")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::maskUrlUserInfo(c.text), c.userInfoMasked) << c.text.toStdString();
        EXPECT_EQ(core::maskSecrets(c.text), c.secretsMasked) << c.text.toStdString();
    }
}

} // namespace
