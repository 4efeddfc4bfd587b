/*
 * Finds the single table that a select reads from, so that a change can be written back to it, and
 * throws when it does not recognize one. tokenize() cuts the statement into tokens, and
 * selectedTable() walks them once from left to right: to the outer FROM, through the dotted name,
 * past an alias, up to a token that may follow a table. Each token keeps its spelling as written
 * beside the bare name, since SQL needs the first and a comparison of names the second.
 */
#include "core/db/SelectedTable.h"

#include "core/Exceptions.h"
#include "core/db/SqlScanning.h"

#include <QStringList>

namespace core {

namespace {

struct Token {
    QString text;     // as written
    QString unquoted; // identifiers without their quotes
    // Set for unquoted text only, so a column written as "from" in quotes is not taken for the
    // keyword.
    bool word = false;
    // Set for "a", `a` and [a], but not for 'a', which is a string and cannot name a table.
    bool quotedName = false;
};

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#' || c == u'@';
}

// Splits a statement into words, quoted names, strings and single characters,
// dropping blanks and comments.
QList<Token> tokenize(const QString& s) {
    QList<Token> tokens;
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (const qsizetype afterIt = afterComment(s, i); afterIt != i) {
            // afterComment() gives back i itself where no comment starts; any other position lies
            // behind one.
            i = afterIt;
        } else if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            const QChar close = c == u'[' ? u']' : c;
            bool closed = false;
            const qsizetype end = afterQuoted(s, i, close, &closed);
            // Takes off the opening quote, and the closing one only if it was found. For `ab` the
            // token has 4 characters, and 4 - 1 - 1 leaves the 2 inside.
            QString inner = s.mid(i + 1, end - i - 1 - (closed ? 1 : 0));
            if (close != u']') // a doubled quote stands for itself
                inner.replace(QString(2, close), QString(close));
            tokens.append({s.mid(i, end - i), inner, false, c != u'\''});
            i = end;
        } else if (isWordChar(c)) {
            qsizetype end = i;
            while (end < s.size() && isWordChar(s.at(end)))
                ++end;
            tokens.append({s.mid(i, end - i), s.mid(i, end - i), true, false});
            i = end;
        } else {
            // The '.' of a dotted name, parentheses, commas and ';' arrive this way, and
            // selectedTable() recognizes them by their text.
            tokens.append({QString(c), QString(c), false, false});
            ++i;
        }
    }
    return tokens;
}

bool is(const Token& token, QStringView word) {
    return token.word && token.text.compare(word, Qt::CaseInsensitive) == 0;
}

// Words that may follow the table of a single-table select.
bool endsTableReference(const Token& token) {
    static const QStringList words = {
        QStringLiteral("where"),  QStringLiteral("order"), QStringLiteral("group"),
        QStringLiteral("having"), QStringLiteral("limit"), QStringLiteral("offset"),
        QStringLiteral("fetch"),  QStringLiteral("for"),   QStringLiteral("window"),
        QStringLiteral("lock"),   QStringLiteral("with")};
    return token.text == u";" || (token.word && words.contains(token.text, Qt::CaseInsensitive));
}

// Keeps such a word from being skipped as an alias: in "FROM a LEFT JOIN b" LEFT stays in place,
// and the last check in selectedTable() then refuses the statement.
bool isJoinWord(const Token& token) {
    static const QStringList words = {
        QStringLiteral("join"),      QStringLiteral("inner"),  QStringLiteral("left"),
        QStringLiteral("right"),     QStringLiteral("full"),   QStringLiteral("cross"),
        QStringLiteral("natural"),   QStringLiteral("outer"),  QStringLiteral("union"),
        QStringLiteral("intersect"), QStringLiteral("except"), QStringLiteral("minus")};
    return token.word && words.contains(token.text, Qt::CaseInsensitive);
}

[[noreturn]] void notOneTable(const QString& statement) {
    throw EDatabaseError(QStringLiteral("A change cannot be posted: the statement \"%1\" does "
                                        "not read from exactly one table")
                             .arg(statement.trimmed()));
}

} // namespace

SelectedTable selectedTable(const QString& selectStatement) {
    const QList<Token> tokens = tokenize(selectStatement);
    int depth = 0;
    qsizetype i = 0;
    // Only a FROM outside parentheses counts. In "SELECT (SELECT MAX(x) FROM a) FROM b" the first
    // FROM is at depth 1, so b is found.
    for (; i < tokens.size(); ++i) {
        if (tokens.at(i).text == u"(")
            ++depth;
        else if (tokens.at(i).text == u")")
            --depth;
        else if (depth == 0 && is(tokens.at(i), u"from"))
            break;
    }
    // Reaching the end means that there was no outer FROM. The test for an empty list stands
    // before first(), which needs an element.
    if (i >= tokens.size() || tokens.isEmpty() || !is(tokens.first(), u"select"))
        notOneTable(selectStatement);
    ++i;
    // A name of one or more parts separated by '.'.
    QStringList written;
    QStringList parts;
    // Goes on only after a '.', so a word that follows the complete name is left for the alias
    // check.
    while (i < tokens.size() && (tokens.at(i).word || tokens.at(i).quotedName)) {
        written.append(tokens.at(i).text);
        parts.append(tokens.at(i).unquoted);
        ++i;
        if (i < tokens.size() && tokens.at(i).text == u".") {
            ++i;
            continue;
        }
        break;
    }
    // No part at all means that a subquery or a string follows FROM; more than three parts are not
    // a table name this code can split.
    if (parts.isEmpty() || parts.size() > 3)
        notOneTable(selectStatement);
    // An optional alias.
    if (i < tokens.size() && is(tokens.at(i), u"as"))
        ++i;
    // In "FROM orders o WHERE" the o is skipped; in "FROM orders WHERE" the WHERE stays for the
    // next check.
    if (i < tokens.size() && tokens.at(i).word && !endsTableReference(tokens.at(i)) &&
        !isJoinWord(tokens.at(i)))
        ++i;
    // A comma, a join word or a parenthesis at this place is refused; the end of the statement is
    // fine.
    if (i < tokens.size() && !endsTableReference(tokens.at(i)))
        notOneTable(selectStatement);
    SelectedTable result;
    result.written = written.join(u'.');
    // Parts are taken from the right: [db].[dbo].[Item] gives the table Item and the schema dbo,
    // while db remains only in the written name. A single part leaves the schema empty.
    result.table = parts.takeLast();
    if (!parts.isEmpty())
        result.schema = parts.takeLast();
    return result;
}

} // namespace core
