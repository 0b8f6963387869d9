// The HTML report: its fixed pieces, the escaping and cell rules, the packet
// elements, well-formedness, and one load in a real browser.
#include "reports/core/html_report.h"
#include "tests/reports/report_fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <unistd.h>

namespace kestrune {
namespace {

using test::CaptureRun;

// Every element closed in the order it was opened, apart from the document
// type and the void <meta>; attribute values never hold ">" here.
bool tags_balance(const QString& html, QString* why) {
    // Group 1 holds the slash of a closing tag and group 2 the element name. The document type is
    // passed over because an exclamation mark follows its bracket, not a letter, and escaped text
    // is passed over because it holds no raw opening bracket.
    static const QRegularExpression tag(QStringLiteral("<(/?)([A-Za-z][A-Za-z0-9]*)[^>]*>"));
    QStringList open;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        const QString name = m.captured(2).toLower();
        // A meta element has no closing tag. Pushed on the stack, it would still be on top when
        // the closing tag of head arrives, and a sound page would fail.
        if (name == u"meta") continue;
        // An opening tag goes on the stack, and a closing tag must match the name on top. The
        // emptiness test comes first because takeLast() needs an element to take. If b and then i
        // are open, a closing b takes i off, the names differ, and the check stops there.
        if (m.captured(1).isEmpty()) {
            open.append(name);
        } else if (open.isEmpty() || open.takeLast() != name) {
            *why = QStringLiteral("unexpected </%1> at %2").arg(name).arg(m.capturedStart());
            return false;
        }
    }
    // What remains was opened and not closed, listed from the outermost inwards. The message is
    // written on failure alone, so a caller's string stays as it was when the tags balance.
    if (!open.isEmpty()) *why = QStringLiteral("left open: ") + open.join(u',');
    return open.isEmpty();
}

// A run whose texts hold everything that escaping is about.
CaptureRun hostile_run() {
    // Starts from the two packets of the example run and appends one row and one payload. They
    // must be added together, so that both land at index 2 and describe the same packet.
    CaptureRun run = test::example_run();
    run.log_text = QStringLiteral("[10:00:00] <script>alert('x')</script> & \"q\"\n\u250C\u2500\u2510\n");
    run.rows.append(test::shown_row(u"10:00:01.000", u"TCP", u"2001:db8::1", u"2001:db8::2", u"443", u"80", 60));
    // The bytes and the layer text already contain entities, which must be escaped again to show
    // as they are. The closing pre tag in the layer text would end its element early if it were
    // written raw.
    run.payloads.append(PacketPayload(QByteArrayLiteral("<b>&amp;</b>"), QStringLiteral("Data: &lt;</pre><i>'\"\u00E9")));
    return run;
}

TEST(HtmlReport, HeadStyleAndHeader) {
    // The snapshot's fixed time, 2025-01-02 03:04:05, is what lets the header be compared as
    // literal text.
    const QString html = html_report(test::example_run().snapshot());
    const QString head = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset='UTF-8'><title>Kestrune Report</title><style>"
        "body{font-family:Arial,sans-serif;margin:20px;background:#f5f5f5;color:#333;}"
        "h1{color:#0078d4;border-bottom:3px solid #0078d4;padding-bottom:10px;}"
        ".header{background:#fff;padding:20px;border-radius:8px;margin-bottom:20px;box-shadow:0 2px 4px rgba(0,0,0,0.1);}"
        ".section{background:#fff;padding:20px;margin:20px 0;border-radius:8px;box-shadow:0 2px 4px rgba(0,0,0,0.1);}"
        "table{width:100%;border-collapse:collapse;margin:15px 0;background:#fff;}"
        "th{background:#0078d4;color:#fff;padding:12px;text-align:left;font-weight:bold;}"
        "td{padding:10px;border-bottom:1px solid #ddd;}tr:hover{background:#f9f9f9;}"
        ".timestamp{color:#666;font-size:0.9em;}pre{white-space:pre-wrap;font-family:Consolas,Menlo,monospace;}"
        "table.meta{width:auto;border-collapse:separate;border-spacing:8px;}table.meta th{text-align:right;color:#666;}"
        "table.meta td{min-width:200px;}"
        "details{margin:10px 0;padding:10px;border:1px solid #eee;border-radius:8px;background:#fafafa;}"
        "details>summary{cursor:pointer;font-weight:bold;}"
        "</style></head><body><div class='header'><h1>Kestrune - Network Report</h1><p><strong>Tollimer</strong></p>"
        "<p class='timestamp'>Generated: 2025-01-02 03:04:05</p></div>"
        "<div class='section'><h2>Detailed Log</h2><pre>[14:03:07] \u25B6 Monitoring started</pre></div>"
        "<div class='section'><h2>Packet Table</h2><table><tr><th>Time</th><th>Protocol</th><th>Source IP</th>"
        "<th>Dest IP</th><th>Src Port</th><th>Dst Port</th><th>Length</th><th>MAC Src</th><th>MAC Dst</th>"
        "<th>ICMP Type</th><th>ICMP Code</th></tr>"
        "<tr><td>14:03:07.125</td><td>ARP</td><td>192.168.1.20</td><td>192.168.1.1</td><td>N/A</td><td>N/A</td>"
        "<td>42</td><td>02:00:00:aa:bb:01</td><td>ff:ff:ff:ff:ff:ff</td><td></td><td></td></tr>");
    // The expected text runs without a gap from the document type through the first table row, so
    // an added space or a moved style rule fails here. On failure the same length of the real page
    // is printed for comparison.
    EXPECT_TRUE(html.startsWith(head)) << qPrintable(html.left(head.size()));
    EXPECT_TRUE(html.endsWith(QStringLiteral("</details></div></body></html>")));
}

TEST(HtmlReport, IcmpPacketElement) {
    const QString html = html_report(test::example_run().snapshot());
    // Packets are numbered from 1, so the second row is Packet #2. Its length is 74, yet the
    // preview ends with the line at offset 0x30, after 64 bytes. Byte 3C in the second line takes
    // one column of the text part, although its entity takes four characters in the source.
    const QString expected = QStringLiteral(
        "<details><summary>Packet #2 \u2014 [14:03:07.480] ICMP 192.168.1.20 \u2192 192.0.2.80 (74 bytes)</summary>"
        "<table class='meta'><tr><th>#</th><td>2</td></tr><tr><th>Time</th><td>14:03:07.480</td></tr>"
        "<tr><th>Protocol</th><td>ICMP</td></tr><tr><th>Source</th><td>192.168.1.20:N/A</td></tr>"
        "<tr><th>Dest</th><td>192.0.2.80:N/A</td></tr><tr><th>Length</th><td>74</td></tr>"
        "<tr><th>MAC Src</th><td>02:00:00:aa:bb:01</td></tr><tr><th>MAC Dst</th><td>02:00:00:aa:bb:02</td></tr>"
        "<tr><th>ICMP</th><td>type=8 code=0</td></tr></table>"
        "<h4>Hex Preview</h4><pre>"
        "00000000  02 00 00 AA BB 02 02 00 00 AA BB 01 08 00 45 00  |..............E.|\n"
        "00000010  00 3C 1C 46 00 00 80 01 00 00 C0 A8 01 14 C0 00  |.&lt;.F............|\n"
        "00000020  02 50 08 00 00 00 00 01 00 01 61 62 63 64 65 66  |.P........abcdef|\n"
        "00000030  67 68 69 6A 6B 6C 6D 6E 6F 70 71 72 73 74 75 76  |ghijklmnopqrstuv|</pre>"
        "<h4>Layers</h4><pre>Ethernet II\nIPv4\nICMP\n  Type: Echo request (8)</pre></details>");
    EXPECT_TRUE(html.contains(expected));
}

TEST(HtmlReport, EscapingAndCells) {
    // The first ampersand is escaped although it already begins an entity, while the ampersands
    // that escaping itself adds are not escaped again. Replacement one character at a time must
    // therefore handle the ampersand first. Both kinds of quote and the accented letter pass
    // through unchanged.
    EXPECT_EQ(html_escape(u"&lt; <a href=\"x\">'it'</a> \u00E9&"),
              QStringLiteral("&amp;lt; &lt;a href=\"x\"&gt;'it'&lt;/a&gt; \u00E9&amp;"));
    const QString html = html_report(hostile_run().snapshot());
    // Inside pre the log keeps its line feeds, the last one included, and its box-drawing
    // characters are written as themselves.
    EXPECT_TRUE(html.contains(QStringLiteral(
        "<pre>[10:00:00] &lt;script&gt;alert('x')&lt;/script&gt; &amp; \"q\"\n\u250C\u2500\u2510\n</pre>")));
    // An IPv6 endpoint is not bracketed; a packet that is not ICMP has an empty ICMP row.
    EXPECT_TRUE(html.contains(QStringLiteral("<tr><th>Source</th><td>2001:db8::1:443</td></tr>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<tr><th>ICMP</th><td></td></tr></table><h4>Hex Preview</h4>")));
    // This is the end of the appended TCP row: destination port 80, length 60, then four empty
    // cells, because the row was made without MAC addresses or ICMP values.
    EXPECT_TRUE(html.contains(QStringLiteral("<td>80</td><td>60</td><td></td><td></td><td></td><td></td></tr>")));
    // The payload is 12 bytes long, so four spaces fill the text column to 16. The padding counts
    // bytes, not the longer escaped text.
    EXPECT_TRUE(html.contains(QStringLiteral("|&lt;b&gt;&amp;amp;&lt;/b&gt;    |</pre>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<h4>Layers</h4><pre>Data: &amp;lt;&lt;/pre&gt;&lt;i&gt;'\"\u00E9</pre>")));
}

TEST(HtmlReport, NoPayloadAndNoLayers) {
    CaptureRun run = test::example_run();
    // The two payloads are opposite cases: the first has layer text but no bytes, the second has
    // 100 bytes but no layer text.
    run.payloads = {PacketPayload(QByteArray(), QStringLiteral("Ethernet II")), PacketPayload(QByteArray(100, 'x'), QString())};
    const QString html = html_report(run.snapshot());
    // Without bytes, the note takes the place of both the preview heading and its pre element, and
    // the layers still follow.
    EXPECT_TRUE(html.contains(QStringLiteral("</table><em>(no payload)</em><h4>Layers</h4><pre>Ethernet II</pre></details>")));
    // Two packets but one heading: the section is left out altogether when the layer text is
    // empty, not written with an empty body.
    EXPECT_EQ(html.count(QStringLiteral("<h4>Layers</h4>")), 1);
    // Of the 100 bytes, 64 are shown. The line at offset 0x30 covers bytes 48 to 63 and the
    // element closes right after it; a fifth line would start at 0x40.
    EXPECT_TRUE(html.contains(QStringLiteral("00000030  78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78  |xxxxxxxxxxxxxxxx|</pre></details>")));
    EXPECT_FALSE(html.contains(QStringLiteral("00000040")));
}

TEST(HtmlReport, WellFormedWithLineFeedsOnlyInsidePre) {
    CaptureRun empty;
    // The default run covers a report without packets or log text, whose tags must balance as
    // well.
    const CaptureRun runs[] = {test::example_run(), hostile_run(), empty};
    for (const CaptureRun& run : runs) {
        const QString html = html_report(run.snapshot());
        QString why;
        EXPECT_TRUE(tags_balance(html, &why)) << qPrintable(why);
        QString outside = html;
        // The match must be the shortest one: a greedy match would run from the first pre to the
        // last closing tag and hide any line feed between them. The option lets the dot cross line
        // feeds, without which a multi-line block would stay in. Escaping guarantees that the text
        // inside cannot supply a closing tag of its own.
        outside.remove(QRegularExpression(QStringLiteral("<pre>.*?</pre>"),
                                          QRegularExpression::DotMatchesEverythingOption));
        EXPECT_FALSE(outside.contains(u'\n'));
        // The report made directly as bytes must equal the string version encoded as UTF-8, so the
        // checks above hold for both.
        EXPECT_EQ(html_report_utf8(run.snapshot()), html.toUtf8());
    }
}

TEST(HtmlReport, LoadsInHeadlessChromium) {
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("report.html"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(html_report_utf8(hostile_run().snapshot()));
    // Closing writes out what is still buffered, so the browser finds the whole page on disk.
    file.close();

    // The browser parses the page and prints the resulting document to standard output. Its
    // profile lies in the temporary directory, so the run leaves the user's own profile alone and
    // is removed with the directory.
    QStringList args = {QStringLiteral("--headless"), QStringLiteral("--disable-gpu"),
                        QStringLiteral("--disable-background-networking"), QStringLiteral("--no-first-run"),
                        QStringLiteral("--user-data-dir=") + dir.filePath(QStringLiteral("profile")),
                        QStringLiteral("--dump-dom"), QUrl::fromLocalFile(path).toString()};
    if (geteuid() == 0) args.prepend(QStringLiteral("--no-sandbox"));  // chromium refuses root otherwise
    QProcess browser;
    browser.start(chromium, args);
    // This is also false when the process could not be started, not just when the time runs out.
    ASSERT_TRUE(browser.waitForFinished(test::kEventWaitMs)) << "chromium did not finish";
    const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
    ASSERT_FALSE(dom.isEmpty()) << qPrintable(QString::fromUtf8(browser.readAllStandardError()));
    // Two packets come from the example run and one from the hostile run. A count of three shows
    // that the hostile text neither closed an element early nor opened another.
    EXPECT_EQ(dom.count(QStringLiteral("<details>")), 3);
    EXPECT_TRUE(dom.contains(QStringLiteral("Packet #2 \u2014 [14:03:07.480] ICMP 192.168.1.20 \u2192 192.0.2.80 (74 bytes)")));
    EXPECT_FALSE(dom.contains(QStringLiteral("<script>"))) << "the log's text stays text";
    EXPECT_TRUE(dom.contains(QStringLiteral("&lt;script&gt;alert")));
    // The report writes this attribute in single quotes; the browser prints its document with
    // double quotes, hence the different spelling here.
    EXPECT_EQ(dom.count(QStringLiteral("<table class=\"meta\">")), 3);
}

}  // namespace
}  // namespace kestrune
