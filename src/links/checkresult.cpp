/*
 * Judges a check's outcome from its status, failure text, fragment state and first redirect
 * status, and puts it into words. checkClass() works this out afresh on each call, with the order
 * of its tests deciding between classes that would both fit. One table gives the words for display
 * and the tokens for files, and classNamed() reads the tokens back.
 */
#include "links/checkresult.h"

#include <iterator>

namespace links {

namespace {

struct ClassNames
{
    CheckClass checkClass;
    const char *word;
    const char *name;
};

// NotChecked has to stay last: namesOf() falls back to the last row for a value it does not find.
constexpr ClassNames kClasses[] = {
    {CheckClass::Ok, "OK", "ok"},
    {CheckClass::Redirected, "Redirected", "redirected"},
    {CheckClass::Warning, "Warning", "warning"},
    {CheckClass::FragmentMissing, "Fragment missing", "fragment-missing"},
    {CheckClass::Broken, "Broken", "broken"},
    {CheckClass::NotChecked, "Not checked", "not-checked"},
};

const ClassNames &namesOf(CheckClass checkClass)
{
    for (const ClassNames &names : kClasses) {
        if (names.checkClass == checkClass)
            return names;
    }
    return kClasses[std::size(kClasses) - 1];
}

} // namespace

QString classWord(CheckClass checkClass)
{
    return QString::fromLatin1(namesOf(checkClass).word);
}

QByteArray className(CheckClass checkClass)
{
    return QByteArray(namesOf(checkClass).name);
}

// The match is exact: "ok" is found, while "OK", the word for display, gives nothing.
std::optional<CheckClass> classNamed(QByteArrayView name)
{
    for (const ClassNames &names : kClasses) {
        if (name == QByteArrayView(names.name))
            return names.checkClass;
    }
    return std::nullopt;
}

bool isAtLeast(CheckClass c, CheckClass floor)
{
    // NotChecked has the highest number, so the comparison below would rank it worse than Broken.
    // That comparison needs the enum's order: Broken (4) reaches a floor of Warning (2),
    // Redirected (1) does not.
    if (c == CheckClass::NotChecked || floor == CheckClass::NotChecked)
        return false;
    return int(c) >= int(floor);
}

QString notCheckedText()
{
    return QStringLiteral("Not checked");
}

QString statusText(int status, const QString &failure)
{
    return status > 0 ? QString::number(status) : failure;
}

CheckClass CheckResult::checkClass() const
{
    if (status == 0)
        return failure.isEmpty() || failure == notCheckedText() ? CheckClass::NotChecked
                                                                : CheckClass::Broken;
    // A wall in front of the page, not a page that is gone.
    if (status == 401 || status == 403 || status == 429)
        return CheckClass::Warning;
    // Tested before the fragment and the redirect, so a 404 reached through a 301 is Broken.
    // Likewise a 200 after a 301 whose fragment is missing is FragmentMissing, not Redirected.
    if (status >= 400)
        return CheckClass::Broken;
    if (fragment == FragmentState::Missing)
        return CheckClass::FragmentMissing;
    // The link's own answer says whether its writer should update it: a
    // temporary redirect is the server's business.
    if (firstStatus == 301 || firstStatus == 308)
        return CheckClass::Redirected;
    return CheckClass::Ok;
}

QString CheckResult::text() const
{
    // Both codes are needed: a redirect followed by no final answer shows the failure's words
    // alone.
    if (status > 0 && firstStatus > 0)
        return QStringLiteral("%1 → %2").arg(firstStatus).arg(status);
    return statusText(status, failure);
}

CheckResult CheckResult::notChecked()
{
    CheckResult result;
    // checkClass() recognises this very text; any other non-empty failure with status 0 is Broken.
    result.failure = notCheckedText();
    return result;
}

CheckResult CheckResult::answered(int status, const QByteArray &reason)
{
    CheckResult result;
    result.status = status;
    result.reason = reason;
    return result;
}

CheckResult CheckResult::failedWith(const QString &failure)
{
    CheckResult result;
    result.failure = failure;
    return result;
}

} // namespace links
