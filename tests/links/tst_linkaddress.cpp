/*
 * Follows a hyperlink from the bytes of a document to the address a browser would send. The scan
 * and the search for a base element both read the same document; the base found is joined to the
 * page's final address, and the text of the last hyperlink is resolved against the outcome. Rows
 * state what is expected of the attribute value and of the address, with an absent one kept apart
 * from an empty one. Two further tests check the base alone and the resolver with bases built
 * directly as QUrl. Scanners are made anew for each document, so rows do not affect each other.
 */
#include "links/linkaddress.h"
#include "report/attributevalue.h"
#include "report/basefinder.h"
#include "report/hyperlinkscan.h"
#include "support/collectedlinks.h"

#include <QtTest>

#include <optional>

using OptionalHref = std::optional<QByteArray>;
// Makes the optional usable as a column type; it has to stand outside any namespace and before the
// first addColumn that names it.
Q_DECLARE_METATYPE(OptionalHref)

namespace {

// What the program's scan makes of a document: its hyperlinks as found.
QList<QByteArray> scanned(const QByteArray &document)
{
    // Declared before the scanner, so it is destroyed after it: the scanner holds a pointer to
    // this sink. The sink must be set before the first feed(), and the links are read only after
    // finish(), when the scan knows that no more input comes.
    CollectedLinks collected;
    HyperlinkScanner scanner;
    scanner.setSink(&collected);
    scanner.feed(document);
    scanner.finish();
    return collected.links;
}

// The finder takes a document in pieces and is asked for its href only after finish(). Without a
// usable base element the optional stays empty.
OptionalHref baseIn(const QList<QByteArrayView> &pieces)
{
    BaseFinder finder;
    for (const QByteArrayView piece : pieces)
        finder.feed(piece);
    finder.finish();
    return finder.href();
}

// Puts quotes around a value so that a failed comparison shows blanks at its ends, and so that an
// empty value, printed as "", differs from an absent one, printed as none without quotes.
QByteArray printable(const OptionalHref &href)
{
    return href ? '"' + *href + '"' : QByteArray("none");
}

// Has two folders, a file name, a query and a fragment, so that each kind of relative address
// shows which of these parts it keeps.
const QString kPage = QStringLiteral("http://www.example.com/docs/guide/index.html?x=1#top");

} // namespace

class TestLinkAddress : public QObject
{
    Q_OBJECT

private slots:
    void resolve_data();
    void resolve();
    void documentBase_data();
    void documentBase();
    void baseOfAnyQUrl();
};

// Each row is one document with the value its last hyperlink should hold and the address that
// should come of it. Both are optional, because a hyperlink without a value has nothing to
// resolve.
void TestLinkAddress::resolve_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("finalAddress");
    QTest::addColumn<OptionalHref>("value");   // none: the hyperlink holds no value
    QTest::addColumn<OptionalHref>("address"); // none: not resolved

    // The folder of kPage. Expected addresses start with it wherever the link is relative to that
    // page, so the two have to be changed together.
    const QByteArray dir = "http://www.example.com/docs/guide/";
    // The page address comes last with a default, so only rows about another page, or about none,
    // have to name it.
    auto row = [&](const char *name, const QByteArray &document, const OptionalHref &value,
                   const OptionalHref &address, const QString &finalAddress = kPage) {
        QTest::newRow(name) << document << finalAddress << value << address;
    };
    const OptionalHref none;

    // The forms of relative addresses.
    row("relative", "<a href=\"page.html\">", "page.html", dir + "page.html");
    // The test judges the last hyperlink found, so tags that come earlier in a document do not
    // decide the outcome.
    row("relative with folders", "<img src=x><a href=\"img/a.png\">", "img/a.png",
        dir + "img/a.png");
    row("root-relative", "<a href=\"/about\">", "/about", "http://www.example.com/about");
    row("parent folder", "<a href=\"../up.html\">", "../up.html",
        "http://www.example.com/docs/up.html");
    // Two steps up from /docs/guide/ reach the root. The other two are dropped there, they are not
    // kept in the path and are no error.
    row("parent folders past the root", "<a href=\"../../../../x\">", "../../../../x",
        "http://www.example.com/x");
    row("dot folder", "<a href=\"./here/\">", "./here/", dir + "here/");
    // The single dot goes, the double dot takes b with it, and the dot at the end leaves its
    // slash: /a/c/.
    row("dot segments inside", "<a href=\"/a/./b/../c/.\">", "/a/./b/../c/.",
        "http://www.example.com/a/c/");
    // %2e counts as a dot in either letter case. The first segment leads from /docs/guide/ up to
    // /docs/, and the last one stands for the folder itself.
    row("encoded dot segments", "<a href=\"%2e%2E/x/%2E\">", "%2e%2E/x/%2E",
        "http://www.example.com/docs/x/");
    row("query only", "<a href=\"?page=2\">", "?page=2", dir + "index.html?page=2");
    // A fragment alone keeps the page's query and replaces #top, whereas a query alone, one row
    // up, replaces the query and drops the fragment.
    row("fragment only", "<a href=\"#section\">", "#section", dir + "index.html?x=1#section");
    row("empty is the page without its fragment", "<a href=\"\">", "", dir + "index.html?x=1");
    row("protocol-relative", "<script href=\"//cdn.example.net/lib.js\">",
        "//cdn.example.net/lib.js", "http://cdn.example.net/lib.js");
    // Takes only the scheme from the page, hence https here and http in the row before.
    row("protocol-relative on https", "<a href=\"//cdn.example.net/\">", "//cdn.example.net/",
        "https://cdn.example.net/", "https://secure.example.com/");
    row("backslashes are slashes", "<a href=\"\\\\other.example\\a\\b.html\">",
        "\\\\other.example\\a\\b.html", "http://other.example/a/b.html");
    row("http: without slashes on an http page", "<a href=\"http:foo.html\">", "http:foo.html",
        dir + "foo.html");
    row("http: and one slash on an http page", "<a href=\"http:/foo.html\">", "http:/foo.html",
        "http://www.example.com/foo.html");
    row("http: and two backslashes on an http page", "<a href=\"http:\\\\other\\x\">",
        "http:\\\\other\\x", "http://other/x");
    // Here the schemes differ, so the value is not relative: foo.example becomes the host. On an
    // http page the same form, as in http:foo.html, names a file in the page's folder.
    row("http: without slashes on an https page", "<a href=\"http:foo.example\">",
        "http:foo.example", "http://foo.example/", "https://secure.example.com/a/");

    // Absolute addresses, as sent.
    row("absolute, scheme and host in lower case",
        "<a href=\"HTTPS://Other.Example.ORG/A/B?Q=1#F\">", "HTTPS://Other.Example.ORG/A/B?Q=1#F",
        "https://other.example.org/A/B?Q=1#F");
    row("default port dropped", "<a href=\"https://example.com:443/x\">",
        "https://example.com:443/x", "https://example.com/x");
    row("other port kept", "<a href=\"http://example.com:8080\">", "http://example.com:8080",
        "http://example.com:8080/");
    row("no path", "<a href=\"http://example.com\">", "http://example.com", "http://example.com/");
    row("user", "<a href=\"http://me@example.com/\">", "http://me@example.com/",
        "http://me@example.com/");
    // The address comes out in its shortest form, where 0:0::1 is ::1, and the port stays outside
    // the brackets.
    row("IPv6 host", "<a href=\"http://[0:0::1]:8080/x\">", "http://[0:0::1]:8080/x",
        "http://[::1]:8080/x");
    // 0x7f is 127, and a last part that stands for the missing ones fills the three remaining
    // bytes: 1 gives 0.0.1.
    row("IPv4 host in hex", "<a href=\"http://0x7f.1/\">", "http://0x7f.1/", "http://127.0.0.1/");
    // The literal is split after \xBC because the c that follows is a hex digit and would
    // otherwise be read as part of the escape. The host is also put in lower case before it is
    // encoded.
    row("host that is no ASCII in its ACE form",
        "<a href=\"http://B\xC3\xBC"
        "cher.example/\">",
        "http://B\xC3\xBC"
        "cher.example/",
        "http://xn--bcher-kva.example/");

    // How the value is taken from what the scan found.
    row("single-quoted", "<a href='page two.html'>", "page two.html", dir + "page%20two.html");
    row("single-quoted, then another attribute", "<a href='a.html' class=nav>", "a.html",
        dir + "a.html");
    row("unquoted, then another attribute", "<a href=next.html title=Next>", "next.html",
        dir + "next.html");
    row("unquoted, then a quoted attribute", "<a href=next.html class=\"btn\">", "next.html",
        dir + "next.html");
    // Both the following attribute and the closing slash have to be cut off, leaving only the
    // style sheet's name.
    row("unquoted, then a closing slash", "<link href=s.css rel=stylesheet />", "s.css",
        dir + "s.css");
    row("double-quoted with blanks", "<a href=\"my file 2.pdf\">", "my file 2.pdf",
        dir + "my%20file%202.pdf");
    row("double-quoted, one blank between words", "<a href=\"a b\">", "a b", dir + "a%20b");
    // The word after the blank has no equals sign, so it is taken as part of the value. Compare
    // the row below where "b=c" follows a blank.
    row("double-quoted, a blank in the query", "<a href=\"http://a.example/?q=a b\">",
        "http://a.example/?q=a b", "http://a.example/?q=a%20b");
    row("double-quoted, words in the fragment",
        "<a href=\"index.html#guide:User Interaction Guide\">",
        "index.html#guide:User Interaction Guide",
        dir + "index.html#guide:User%20Interaction%20Guide");
    // The C++ escape is \t, so the value is "tab", a tab and "here". Tabs and line breaks within a
    // value are dropped, not encoded, and do not end it as a blank before an attribute does.
    row("double-quoted, a tab between words", "<a href=\"tab\there\">", "tabhere", dir + "tabhere");
    row("double-quoted, a line break between words", "<a href=\"/a\r\nb\">", "/ab",
        "http://www.example.com/ab");
    // After the blank, b=c looks like another attribute, so the value ends at ?q=a.
    row("double-quoted, a word and = after a blank", "<a href=\"?q=a b=c\">", "?q=a",
        dir + "index.html?q=a");
    row("unquoted, then a line break and another attribute", "<a href=next.html\n  class=\"nav\">",
        "next.html", dir + "next.html");
    row("unquoted, then a closing slash alone", "<a href=x.html />", "x.html", dir + "x.html");
    // The text found cannot tell `href=a.html download` from `href="a.html download"`.
    row("unquoted, then an attribute without a value", "<a href=a.html download>",
        "a.html download", dir + "a.html%20download");
    row("blanks around the equals sign", "<a href = 'x.html'>", "x.html", dir + "x.html");
    // The scan stops at the double quote: nothing of the value is left, and
    // the page itself is not where the link leads.
    row("blanks around the equals sign before a double quote", "<a href = \"x.html\">", none, none);
    row("a blank before the equals sign and a double quote", "<a href =\"x.html\">", none, none);
    row("a blank after the equals sign and a double quote", "<a href= \"x.html\">", none, none);
    // Blanks alone count as no value at all, while the empty single-quoted value below is a real
    // one and leads to the page itself.
    row("blanks alone, double-quoted", "<a href=\"  \">", none, none);
    row("blanks around the equals sign, unquoted", "<a href = x.html>", "x.html", dir + "x.html");
    row("empty, single-quoted", "<a href=''>", "", dir + "index.html?x=1");

    // Character references.
    row("&amp;", "<a href=\"/s?a=1&amp;b=2\">", "/s?a=1&b=2", "http://www.example.com/s?a=1&b=2");
    row("&#38;", "<a href=\"/s?a=1&#38;b=2\">", "/s?a=1&b=2", "http://www.example.com/s?a=1&b=2");
    row("&#x26;", "<a href=\"/s?a=1&#x26;b=2\">", "/s?a=1&b=2", "http://www.example.com/s?a=1&b=2");
    row("unknown reference kept", "<a href=\"/s?a=1&bogus;b=2\">", "/s?a=1&bogus;b=2",
        "http://www.example.com/s?a=1&bogus;b=2");
    // A name without its semicolon is left alone when '=' or a letter or digit follows, so the
    // parameter copy in a query survives. At the end of the value or before '&' it is decoded, as
    // the rows below show.
    row("legacy name before = kept", "<a href=\"/s?a=1&copy=2\">", "/s?a=1&copy=2",
        "http://www.example.com/s?a=1&copy=2");
    row("legacy name before a letter kept", "<a href=\"/s?a=1&ampx=2\">", "/s?a=1&ampx=2",
        "http://www.example.com/s?a=1&ampx=2");
    row("legacy name without ; at the end", "<a href=\"/s?c=&copy\">", "/s?c=\xC2\xA9",
        "http://www.example.com/s?c=%C2%A9");
    // Only &amp is replaced; the '&' after it is the next parameter's own, so two of them stand
    // side by side.
    row("legacy name without ; before &", "<a href=\"/s?a=1&amp&b=2\">", "/s?a=1&&b=2",
        "http://www.example.com/s?a=1&&b=2");
    // One value shows both cases: &apos; becomes a quote, while &apos at the end stays, as this
    // name is not among those valid without a semicolon.
    row("name only with ;", "<a href=\"/it&apos;s?q=&apos\">", "/it's?q=&apos",
        "http://www.example.com/it's?q=&apos");
    row("&lt; in a path", "<a href=\"/a&lt;b&gt;\">", "/a<b>", "http://www.example.com/a%3Cb%3E");
    row("&quot; in a query", "<a href=\"?q=&quot;x&quot;\">", "?q=\"x\"",
        dir + "index.html?q=%22x%22");
    // The number ends at the first character that is no decimal digit: 47 is a slash and the b
    // stays.
    row("decimal without ;", "<a href=\"/a&#47b\">", "/a/b", "http://www.example.com/a/b");
    // Numbers from 128 to 159 are read by the windows-1252 table, where 128 is the euro sign, in
    // UTF-8 the bytes E2 82 AC.
    row("&#128; as windows-1252", "<a href=\"/&#128;\">", "/\xE2\x82\xAC",
        "http://www.example.com/%E2%82%AC");
    // Neither 0 nor half of a surrogate pair is a character, so each becomes U+FFFD, in UTF-8 the
    // bytes EF BF BD.
    row("&#0; and a surrogate", "<a href=\"/&#0;&#xD800;\">", "/\xEF\xBF\xBD\xEF\xBF\xBD",
        "http://www.example.com/%EF%BF%BD%EF%BF%BD");
    // The hex number is the first one past the end of Unicode. The decimal one does not even fit
    // in 32 bits, so the digits must not wrap round to some valid character.
    row("past U+10FFFF", "<a href=\"/&#x110000;&#99999999999;\">", "/\xEF\xBF\xBD\xEF\xBF\xBD",
        "http://www.example.com/%EF%BF%BD%EF%BF%BD");
    row("&# without digits kept", "<a href=\"/&#;&#x;\">", "/&#;&#x;",
        "http://www.example.com/&#;&#x;");
    // References are decoded before the scheme is looked for; otherwise this value would pass for
    // a relative address and be joined to the page.
    row("scheme spelt with a reference", "<a href=\"javascript&colon;alert(1)\">",
        "javascript:alert(1)", "javascript:alert(1)");

    // Blanks and line breaks.
    row("leading and trailing blanks", "<a href=\"  page.html \r\n\">", "page.html",
        dir + "page.html");
    row("line breaks and tabs inside", "<a href=\"/a\r\n/b\tc\">", "/a/bc",
        "http://www.example.com/a/bc");
    row("encoded line break kept", "<a href=\"/a%0A\">", "/a%0A", "http://www.example.com/a%0A");
    // The reference becomes a line break first and is dropped like a typed one, so decoding has to
    // come before the removal. A break written as %0A, in the row before, is plain text to this
    // step and stays.
    row("reference for a line break dropped", "<a href=\"/a&#10;b\">", "/ab",
        "http://www.example.com/ab");

    // Percent-encoding as a browser sends it.
    row("existing %XX kept", "<a href=\"/a%20b%2Fc%7E\">", "/a%20b%2Fc%7E",
        "http://www.example.com/a%20b%2Fc%7E");
    // A '%' without two hex digits behind it is sent as it is, not turned into %25.
    row("lone percent sign kept", "<a href=\"/100%.html\">", "/100%.html",
        "http://www.example.com/100%.html");
    row("braces and backquote in a path", "<a href=\"/a{b}`\">", "/a{b}`",
        "http://www.example.com/a%7Bb%7D%60");
    // What gets encoded depends on the part of the address: the single quote becomes %27 in a
    // query but stays in a path, as in the row with &apos; above.
    row("single quote in a query", "<a href=\"?q=it's\">", "?q=it's", dir + "index.html?q=it%27s");
    row("blank in a fragment", "<a href='#a b'>", "#a b", dir + "index.html?x=1#a%20b");
    row("UTF-8", "<a href=\"/caf\xC3\xA9?q=\xC3\xA9#\xC3\xA9\">",
        "/caf\xC3\xA9?q=\xC3\xA9#\xC3\xA9", "http://www.example.com/caf%C3%A9?q=%C3%A9#%C3%A9");
    // Bytes that are not UTF-8 are encoded one by one, so E9 gives %E9. Treating them as Latin-1
    // text would give %C3%A9 and ask for another file.
    row("Latin-1 bytes", "<a href=\"/caf\xE9?q=\xE9\">", "/caf\xE9?q=\xE9",
        "http://www.example.com/caf%E9?q=%E9");
    // Such a host has no ACE form, so the whole address comes back untouched instead of being half
    // changed.
    row("byte that is no UTF-8 in a host kept as found", "<a href=\"http://caf\xE9.example/\">",
        "http://caf\xE9.example/", "http://caf\xE9.example/");

    // Other schemes as written.
    row("mailto", "<a href=\"mailto:Someone@Example.com?subject=Hi%20there\">",
        "mailto:Someone@Example.com?subject=Hi%20there",
        "mailto:Someone@Example.com?subject=Hi%20there");
    row("javascript", "<a href=\"JavaScript:void(0)\">", "JavaScript:void(0)",
        "JavaScript:void(0)");
    row("data", "<img href=\"data:text/plain;base64,SGk=\">",
        "data:text/plain;base64,SGk=", "data:text/plain;base64,SGk=");
    row("tel", "<a href=\"tel:+1-555-0100\">", "tel:+1-555-0100", "tel:+1-555-0100");
    // Even a scheme with a host keeps its capitals and its dot segments: the cleaning up is for
    // http and https only.
    row("ftp", "<a href=\"FTP://Ftp.Example.com/pub/../x\">", "FTP://Ftp.Example.com/pub/../x",
        "FTP://Ftp.Example.com/pub/../x");
    row("custom", "<a href=\"my-app+x://open?id=1\">", "my-app+x://open?id=1",
        "my-app+x://open?id=1");

    // What cannot be resolved comes back as found.
    row("bad port", "<a href=\"http://example.com:99999/\">", "http://example.com:99999/",
        "http://example.com:99999/");
    row("port that is no number", "<a href=\"http://example.com:8o/\">", "http://example.com:8o/",
        "http://example.com:8o/");
    row("blank in the host", "<a href='http://exa mple/'>", "http://exa mple/", "http://exa mple/");
    row("blank in the host, double-quoted", "<a href=\"http://exa mple/\">", "http://exa mple/",
        "http://exa mple/");
    // Each part of a dotted IPv4 address ends at 255. The host looks like a number, so it is not
    // accepted as a name either.
    row("IPv4 out of range", "<a href=\"http://256.256.256.256/\">", "http://256.256.256.256/",
        "http://256.256.256.256/");
    // The page is https so that the http: value counts as absolute, as in the foo.example row, and
    // then lacks a host.
    row("no host", "<a href=\"http:///\">", "http:///", "http:///", "https://secure.example.com/");
    // The null QString stands for a page without an address: there is no base, and the relative
    // value comes back as found.
    row("relative on a page with no address", "<a href=\"x.html\">", "x.html", "x.html", QString());

    // The document's base.
    row("absolute base", "<base href=\"http://static.example.org/assets/\"><a href=\"img.png\">",
        "img.png", "http://static.example.org/assets/img.png");
    row("relative base", "<base href=\"/v2/\"><a href=\"x?y\">", "x?y",
        "http://www.example.com/v2/x?y");
    // An empty link leads to the base, not to the page, and the base's own fragment is left out.
    row("base with a fragment", "<base href=\"/v2/#b\"><a href=\"\">", "",
        "http://www.example.com/v2/");
    // The base passes through QUrl, which writes %7E as ~ and | as %7C (the same
    // address to a server); a lone % must not make it encode every % again.
    row("base as QUrl writes it", "<base href=\"/~a/%7Eb|c/100%/\"><a href=\"x\">", "x",
        "http://www.example.com/~a/~b%7Cc/100%25/x");
    // In the expected address %7E has become ~, %41 has become A and | has become %7C, because the
    // page's address goes through QUrl too.
    row("final address as QUrl writes it", "<a href=\"x\">", "x",
        "http://www.example.com/~me/A%7C/x", "http://www.example.com/%7Eme/%41|/");
    row("base in a comment ignored", "<!-- <base href=\"http://wrong/\"> --><a href=\"x\">", "x",
        dir + "x");
    // A base with such a scheme cannot carry relative addresses, so the page's own address takes
    // over.
    row("javascript base ignored", "<base href=\"javascript:x\"><a href=\"x\">", "x", dir + "x");
    row("base that cannot be resolved ignored", "<base href=\"http://a:b/\"><a href=\"x\">", "x",
        dir + "x");
    row("base on a page with no address",
        "<base href=\"http://static.example.org/\"><a href=\"x\">", "x",
        "http://static.example.org/x", QString());
}

void TestLinkAddress::resolve()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, finalAddress);
    QFETCH(OptionalHref, value);
    QFETCH(OptionalHref, address);

    const QList<QByteArray> found = scanned(document);
    QVERIFY(!found.isEmpty());
    QCOMPARE(printable(attributeValue(found.last())), printable(value));

    // The same document supplies the base, so rows with a base element need no column for it.
    const QUrl base = links::documentBase(finalAddress, baseIn({document}));
    // The resolver gets the text as the scan found it, not the value compared above, and takes the
    // value out by itself.
    QCOMPARE(printable(links::resolvedAddress(found.last(), base)), printable(address));
    // An address a browser sends is its own address: nothing gets encoded twice.
    if (address && !address->contains(' '))
        QCOMPARE(printable(links::resolvedAddress(*address, base)), printable(address));
}

void TestLinkAddress::documentBase_data()
{
    QTest::addColumn<QString>("finalAddress");
    QTest::addColumn<OptionalHref>("baseHref");
    QTest::addColumn<QByteArray>("expected");

    // The base is already in the form sent: scheme and host in lower case and a slash for the
    // missing path.
    QTest::newRow("no base") << "HTTP://Example.COM" << OptionalHref()
                             << QByteArray("http://example.com/");
    QTest::newRow("absolute base") << kPage << OptionalHref("https://cdn.example.net/a/")
                                   << QByteArray("https://cdn.example.net/a/");
    QTest::newRow("relative base")
        << kPage << OptionalHref("../v2/") << QByteArray("http://www.example.com/docs/v2/");
    // An empty href is still a base and resolves to the page without its fragment. In the ignored
    // rows below #top stays, as there the page's address is used unchanged.
    QTest::newRow("empty base") << kPage << OptionalHref("")
                                << QByteArray("http://www.example.com/docs/guide/index.html?x=1");
    QTest::newRow("data base ignored")
        << kPage << OptionalHref("data:text/html,x") << QByteArray(kPage.toUtf8());
    QTest::newRow("javascript base ignored")
        << kPage << OptionalHref("JAVASCRIPT:x") << QByteArray(kPage.toUtf8());
    QTest::newRow("mailto base ignored")
        << kPage << OptionalHref("mailto:a@b") << QByteArray(kPage.toUtf8());
    QTest::newRow("unresolvable base ignored")
        << kPage << OptionalHref("http://exa mple/") << QByteArray(kPage.toUtf8());
    // The blank and the é are encoded, the latter as its two UTF-8 bytes, so what is resolved
    // against this base has nothing left to encode in the path.
    QTest::newRow("final address encoded")
        << QStringLiteral("http://example.com/a b/\u00E9") << OptionalHref()
        << QByteArray("http://example.com/a%20b/%C3%A9");
    // An absolute href is enough by itself when the page has no address, and it gets the slash for
    // its missing path.
    QTest::newRow("no final address, absolute base")
        << QString() << OptionalHref("http://static.example.org")
        << QByteArray("http://static.example.org/");
}

void TestLinkAddress::documentBase()
{
    QFETCH(QString, finalAddress);
    QFETCH(OptionalHref, baseHref);
    QFETCH(QByteArray, expected);

    // Compared in encoded form, the bytes a request would hold, since the display form of a QUrl
    // can hide whether a character is encoded.
    QCOMPARE(links::documentBase(finalAddress, baseHref).toEncoded(), expected);
}

void TestLinkAddress::baseOfAnyQUrl()
{
    // A base made elsewhere from the address as the transfer reports it.
    const QUrl base(QStringLiteral("http://Example.com:80/a b/c?q#f"));
    // Quotes the result like the rows of resolve(), so "none" without quotes stands for no value.
    auto resolved = [](QByteArrayView found, const QUrl &against) {
        return printable(links::resolvedAddress(found, against));
    };
    // This base did not come from documentBase(), yet its default port is dropped and its blank
    // encoded. The last segment c, the query and the fragment give way to the link.
    QCOMPARE(resolved("d.html", base), QByteArray("\"http://example.com/a%20b/d.html\""));
    QCOMPARE(resolved("?r", base), QByteArray("\"http://example.com/a%20b/c?r\""));
    // An empty QUrl offers nothing to resolve against, so the path comes back as found.
    QCOMPARE(resolved("/x", QUrl()), QByteArray("\"/x\""));
    // An ftp address does not serve as a base: the link is returned as written instead of being
    // joined to it.
    QCOMPARE(resolved("x", QUrl("ftp://example.com/a/")), QByteArray("\"x\""));
    QCOMPARE(resolved("http://example.com/", QUrl()), QByteArray("\"http://example.com/\""));
    // The text has an equals sign and a blank but no value after them. That gives none with a base
    // and, on the next line, without one, so the link is not taken for an empty one leading to the
    // page.
    QCOMPARE(resolved("= ", base), QByteArray("none"));
    QCOMPARE(resolved("= ", QUrl()), QByteArray("none"));
}

QTEST_APPLESS_MAIN(TestLinkAddress)
#include "tst_linkaddress.moc"
