#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// What a check of one address came to, and the class it falls in: the one
// reading of a check's outcome that every face shows (the window's columns,
// the command line's lines and JSON, the exports, the kept results).
namespace links {

// The classes of an outcome, from the best to the worst (NotChecked stands
// apart): each has a word of its own, and in the window a colour beside it.
enum class CheckClass : quint8 {
    Ok,         // 2xx, also after a temporary redirect (302, 303, 307)
    Redirected, // 2xx after a permanent redirect (301, 308): the link wants updating
    Warning,    // 401, 403, or 429 after its tries: a wall before a page that may well be there
    FragmentMissing, // the page answered, but no element of it has the fragment's name
    Broken,          // 404, 410, any other 4xx or 5xx, no connection, no host
    NotChecked,      // not asked: another scheme, not resolved, left out, cancelled
};

// "OK", "Redirected", "Warning", "Fragment missing", "Broken", "Not checked".
QString classWord(CheckClass checkClass);
// The class as a token for files and JSON: "ok", "redirected", "warning",
// "fragment-missing", "broken", "not-checked".
QByteArray className(CheckClass checkClass);
std::optional<CheckClass> classNamed(QByteArrayView name);
// Whether an outcome of class c is as bad as floor or worse (--fail-on);
// NotChecked never is, and nothing is as bad as it.
bool isAtLeast(CheckClass c, CheckClass floor);

// What a check found of an address's #fragment in the page it leads to.
enum class FragmentState : quint8 {
    NotAsked,  // no fragment, or one that is always there (#, #top)
    Found,     // an element of the page has it as its id or its <a name>
    Missing,   // the page is HTML and has none
    NotJudged, // the page is not HTML, or the fragment is one a script makes (#!, #/)
};

// The status of an address no check asked: another scheme than http and
// https, a hyperlink not resolved, or a check that gave it no answer. Every
// face that shows statuses takes this text.
QString notCheckedText();

// The one wording of what a check came to, in every face: the final
// answer's code ("200", "404"), else the failure's words.
QString statusText(int status, const QString &failure);

struct CheckResult
{
    int status = 0;    // the final answer's HTTP status; 0 when none came
    QByteArray reason; // its reason phrase, as sent
    QString failure;   // when no answer came: the transfer's failure text, or notCheckedText()
    // Where a redirect was followed: the first answer's status (301, 302, ...)
    // and the address the redirects ended at; 0 and empty otherwise.
    int firstStatus = 0;
    QByteArray finalAddress;
    FragmentState fragment = FragmentState::NotAsked;

    CheckClass checkClass() const;
    // What the status column shows: the code, "301 → 200" after a
    // redirect, or the failure's words.
    QString text() const;
    bool isRedirected() const { return firstStatus > 0; }

    // The result of an address that is not checked.
    static CheckResult notChecked();
    // An answer with this status and reason, no redirect followed.
    static CheckResult answered(int status, const QByteArray &reason);
    // No answer: the transfer failed so.
    static CheckResult failedWith(const QString &failure);
};

} // namespace links
