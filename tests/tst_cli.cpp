// The command-line program run as a process against the fake services, and
// compared with a press of the window on the same pages.
#include "app/LinkLabel.h"
#include "cli/CliOptions.h"
#include "cli/DomainInput.h"
#include "cli/DomainRun.h"
#include "cli/ResultOutput.h"
#include "net/HostName.h"
#include "results/ResultStore.h"
#include "tests/support/FakeServices.h"
#include "tests/support/SamplePages.h"
#include "tests/support/WindowUnderTest.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

using yz::Service;

namespace {

// How many domains a results database holds (0 while it cannot be read).
int storedDomainCount(const QString &path)
{
    const QString connection = QStringLiteral("peek");
    int count = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT COUNT(DISTINCT domain) FROM runs")) && q.next())
                count = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return count;
}

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The requests one run left at the servers: service, method, target, agent,
// sorted, since requests to different servers may arrive in any order.
QStringList requestLog(const yztest::FakeServices &services)
{
    QStringList log;
    for (int i = 0; i < yz::kServiceCount; ++i)
        for (const yztest::RecordedRequest &r : const_cast<yztest::FakeServices &>(services)[Service(i)].requests())
            log << yz::ServiceHosts::serviceName(Service(i)) + u' ' + QString::fromLatin1(r.method + ' ' + r.target)
                            + u' ' + QString::fromLatin1(r.header("User-Agent"));
    log.sort();
    return log;
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void jsonWithSamplePages();
    void plainOutputIsAligned();
    void windowAndCommandLineAgree_data();
    void windowAndCommandLineAgree();
    void rootDomainFailure();
    void usageAndInputErrors();
    void manyDomainsAsCsv();
    void detailSaysWhy();
    void inputIsNormalised();
    void progressOnlyOnATerminal();
    void trendPicture();
    void rulesEndToEnd();
    void printedRulesChangeNothing_data();
    void printedRulesChangeNothing();
    void eachRuleChangesItsValue_data();
    void eachRuleChangesItsValue();
    void ruleThatGivesUp();
    void savedPagesAndRulesCheck();
    void csvReadByPython();
    void storeSurvivesKill();
    void refusingHostsAreGivenUpAndTold();
    void interruptTellsWhatHappened();
    void throughAProxy();
    void everyEngineRefusing();
    void terminalTextAndTrendPaths();
    void baseAddressesInOneSpelling();
    void optionsAndGroups();
    void hostNamesNormalised();
    void domainInputAndStoreOption();

private:
    // Runs the program with the fake services' endpoints; the event loop
    // keeps turning so that the fake servers can answer.
    Run run(const QStringList &args, int ptyForStderr = -1, const QByteArray &input = {});
    QString writeFile(const QString &name, const QByteArray &bytes);
    QString endpointsFile(const yztest::FakeServices &services);

    QTemporaryDir m_dir;
    // The programs' environment; tests set the time zone or the data directory.
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
};

void TestCli::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString TestCli::writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(m_dir.filePath(name));
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return file.fileName();
}

Run TestCli::run(const QStringList &args, int ptyForStderr, const QByteArray &input)
{
    QProcess process;
    if (ptyForStderr >= 0)
        process.setChildProcessModifier([ptyForStderr] { ::dup2(ptyForStderr, STDERR_FILENO); });
    QSignalSpy finished(&process, &QProcess::finished);
    process.setProcessEnvironment(m_environment);
    process.start(QStringLiteral(YZ_CLI), args);
    if (!process.waitForStarted())
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (finished.isEmpty() && !finished.wait(60000))
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

QString TestCli::endpointsFile(const yztest::FakeServices &services)
{
    return services.writeEndpointsFile(m_dir.filePath(QStringLiteral("endpoints.json")));
}

void TestCli::jsonWithSamplePages()
{
    yztest::FakeServices services;
    yztest::serveSamplePages(services);
    const Run r = run({"--json", "--endpoints", endpointsFile(services), "example.com", "www.example.com"});
    QCOMPARE(r.exitCode, 0);
    const QList<QByteArray> lines = r.out.split('\n');
    QCOMPARE(lines.size(), 3); // two objects and the final line break
    const QJsonObject o = QJsonDocument::fromJson(lines[0]).object();
    QCOMPARE(o["domain"].toString(), QStringLiteral("example.com"));
    QCOMPARE(o["tb1"]["收录"]["Baidu"].toString(), QStringLiteral("1230000"));
    QCOMPARE(o["tb1"]["外链"]["Google"].toString(), QStringLiteral("频"));
    QCOMPARE(o["tb1"]["外链"]["Soso"].toString(), QStringLiteral("NaN"));
    QCOMPARE(o["tb2"]["百度快照"].toString(), QStringLiteral("2010-3-9"));
    QCOMPARE(o["tb2"]["PR"].toString(), QStringLiteral("7"));
    QCOMPARE(o["tb2"]["SogouRank"].toString(), QStringLiteral("56"));
    QCOMPARE(o["tb3"]["Google"]["一月内"].toString(), QStringLiteral("4444"));
    QCOMPARE(o["dminfo"].toString(), QStringLiteral("2003-03-17至2012-03-17"));
    QCOMPARE(o["dminfo3"].toString(), QStringLiteral("2004-03-05"));
    QCOMPARE(o["finalDomain"].toString(), QStringLiteral("example.com"));
    // 21 grid rows, the PageRank page, whois and archive, per domain.
    QCOMPARE(o["requests"]["started"].toInt(), 24);
    QCOMPARE(o["requests"]["answered"].toInt(), 24);
    QCOMPARE(services.requestCount(), 48);
    // The second domain's snapshot reads its own domain: the page lists example.com only.
    const QJsonObject second = QJsonDocument::fromJson(lines[1]).object();
    QCOMPARE(second["domain"].toString(), QStringLiteral("www.example.com"));
    QCOMPARE(second["tb2"]["百度快照"].toString(), QStringLiteral("No"));
}

// Domains from a file and the arguments, each once, in input order; CSV
// with a header line a spreadsheet on a Chinese system opens as UTF-8.
void TestCli::manyDomainsAsCsv()
{
    yztest::FakeServices services;
    yztest::serveSamplePages(services);
    QFile list(m_dir.filePath(QStringLiteral("domains.txt")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("# my sites\nwww.example.com\n\n  example.com  \nwww.example.com\n");
    list.close();
    const Run r = run({"--csv", "--rank", "--endpoints", endpointsFile(services), "--input", list.fileName(),
                       "example.com", "--", "Odd.Example."});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.startsWith("\xEF\xBB\xBF"));
    const QList<QByteArray> lines = r.out.mid(3).split('\n');
    QCOMPARE(lines.size(), 5); // header, three domains, the final line break
    QVERIFY(lines[0].startsWith("域名,收录/Baidu,"));
    QVERIFY(lines[0].contains(",百度快照,PR,Alexa,SogouRank,"));
    QVERIFY(lines[0].endsWith(",域名信息,首次存档\r"));
    QVERIFY(lines[1].startsWith("example.com,"));
    QVERIFY(lines[2].startsWith("odd.example,")); // as normalised
    QVERIFY(lines[3].startsWith("www.example.com,"));
    const QList<QByteArray> header = lines[0].split(',');
    const QList<QByteArray> first = lines[1].split(',');
    QCOMPARE(first.size(), header.size());
    QCOMPARE(first[header.indexOf("PR")], QByteArray("7"));
    QCOMPARE(first[header.indexOf("收录/Baidu")], QByteArray()); // the group did not run
    QCOMPARE(services.requestCount(), 3 * 5); // each domain once: four rank rows and the PageRank page
    // Standard input works as a list too: 10,000 lines of which blanks,
    // comments and repeats leave 41 domains, run once each in their order.
    QByteArray lines10k;
    for (int i = 0; i < 10000; ++i)
        lines10k += i % 5 == 0 ? QByteArray("# comment\n")
                : i % 5 == 1   ? QByteArray("   \n")
                               : "s" + QByteArray::number(i % 41) + ".example\n";
    services.clearAll();
    const Run piped = run({"--json", "--rank", "--jobs", "16", "--per-host", "8", "--endpoints",
                           endpointsFile(services), "--input", "-"},
                          -1, lines10k);
    QCOMPARE(piped.exitCode, 0);
    const QList<QByteArray> objects = piped.out.trimmed().split('\n');
    QCOMPARE(objects.size(), 41);
    QList<int> order;
    for (const QByteArray &line : objects)
        order << QJsonDocument::fromJson(line)
                         .object()
                         .value(QStringLiteral("domain"))
                         .toString()
                         .mid(1)
                         .section(u'.', 0, 0)
                         .toInt();
    QList<int> expected;
    for (int i = 0; i < 10000; ++i)
        if (i % 5 >= 2 && !expected.contains(i % 41))
            expected << i % 41;
    QCOMPARE(order, expected);
    QCOMPARE(services.requestCount(), 41 * 5);
    // A list that cannot be read is refused.
    const Run missing = run({"--input", m_dir.filePath(QStringLiteral("none.txt"))});
    QCOMPARE(missing.exitCode, 2);
    QVERIFY(QString::fromUtf8(missing.err).contains(QStringLiteral("无法读取域名文件")));
    QCOMPARE(run({"--json", "--csv", "a.com"}).exitCode, 2);
}

// What is typed is sent in one form, split where it holds several domains;
// what is not a domain is reported where it stood and never sent.
void TestCli::inputIsNormalised()
{
    yztest::FakeServices services;
    yztest::serveSamplePages(services);
    // No refusal pages: each would slow its host down for the rest of the run.
    for (const Service refusing : {Service::Google, Service::Sogou})
        services[refusing].setResponse(yztest::ok("<html>nothing</html>"));
    const QString endpoints = endpointsFile(services);
    const QString input = writeFile(QStringLiteral("sites.txt"),
                                    "# my sites\nhttp://www.MySite-Blog.cn:8080/index.html\n"
                                    "bad_domain..com\nc.com,d.com  e.com.\n\xe4\xb8\xad\xe6\x96\x87.cn\n");
    const Run r = run({"--common", "--endpoints", endpoints, "--input", input, "A.com b.com", "--csv"});
    QVERIFY2(r.exitCode == 1, r.err.constData());
    QVERIFY2(r.err.contains("第 3 行：bad_domain..com 不是域名（"), r.err.constData());
    QCOMPARE(r.err.count('\n'), 1);
    QStringList asked;
    for (const QByteArray &target : services[Service::Baidu].targets())
        for (const char *domain :
             {"a.com", "b.com", "www.mysite-blog.cn", "c.com", "d.com", "e.com", "xn--fiq228c.cn", "bad_domain"})
            if (target.contains(QByteArray("%3A") + domain) || target.contains(QByteArray(":") + domain)
                || target.endsWith(QByteArray("=") + domain))
                asked << QString::fromLatin1(domain);
    asked.removeDuplicates();
    asked.sort();
    QCOMPARE(asked, (QStringList{"a.com", "b.com", "c.com", "d.com", "e.com", "www.mysite-blog.cn", "xn--fiq228c.cn"}));
    // One CSV line per domain, in input order.
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 8);
    QVERIFY(lines[1].startsWith("a.com,") && lines[3].startsWith("www.mysite-blog.cn,"));
}

// --detail: each value with its cause; the plain form stays the default.
void TestCli::detailSaysWhy()
{
    yztest::FakeServices services;
    yztest::serveSamplePages(services);
    yztest::FakeResponse notFound;
    notFound.status = 404;
    services[yz::Service::Youdao].setResponse(notFound);
    const QString endpoints = endpointsFile(services);
    Run r = run({"--json", "--detail", "--common", "--endpoints", endpoints, "example.com"});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    const QJsonObject baidu = o["tb1"]["收录"]["Baidu"].toObject();
    QCOMPARE(baidu["value"].toString(), QStringLiteral("1230000"));
    QCOMPARE(baidu["status"].toString(), QStringLiteral("ok"));
    QCOMPARE(baidu["http"].toInt(), 200);
    QCOMPARE(baidu["address"].toString(),
             services[yz::Service::Baidu].base() + QStringLiteral("/s?wd=site:example.com"));
    QVERIFY(baidu["bytes"].toInt() > 0 && baidu.contains("ms"));
    const auto status = [&o](const char *grid, const char *row, const char *col) {
        const QString g = QString::fromUtf8(grid), r = QString::fromUtf8(row), c = QString::fromUtf8(col);
        const QJsonValue cell = r.isEmpty() ? o[g][c] : o[g][r][c];
        return cell.toObject().value(QStringLiteral("status")).toString();
    };
    QCOMPARE(status("tb1", "外链", "Google"), QStringLiteral("refused"));
    QCOMPARE(status("tb1", "外链", "Baidu"), QStringLiteral("none"));
    const QJsonObject youdao = o["tb1"]["收录"]["Youdao"].toObject();
    QCOMPARE(youdao["value"].toString(), QStringLiteral("X"));
    QCOMPARE(youdao["status"].toString(), QStringLiteral("failed"));
    QCOMPARE(youdao["http"].toInt(), 404);
    QVERIFY(!youdao.contains("transport"));
    QVERIFY(youdao["address"].toString().startsWith(services[yz::Service::Youdao].base()));
    // A cell of a group that did not run has no answer behind it.
    QCOMPARE(o["tb2"]["PR"].toObject(), (QJsonObject{{"value", ""}, {"status", ""}}));
    QCOMPARE(status("tb2", "", "PR"), QString()); // the group did not run
    r = run({"--csv", "--detail", "--common", "--endpoints", endpoints, "example.com"});
    const QList<QByteArray> lines = r.out.mid(3).split('\n');
    const QList<QByteArray> header = lines[0].split(',');
    const QList<QByteArray> values = lines[1].split(',');
    QCOMPARE(values[header.indexOf("收录/Baidu 状态")], QByteArray("ok"));
    QCOMPARE(values[header.indexOf("收录/Youdao 状态")], QByteArray("failed 404"));
    QVERIFY(values[header.indexOf("收录/Youdao 地址")].startsWith(services[yz::Service::Youdao].base().toUtf8()));
    QVERIFY(values[header.indexOf("收录/Baidu 字节")].toInt() > 0);
    r = run({"--json", "--common", "--endpoints", endpoints, "example.com"});
    const QJsonObject flat = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(flat["tb1"]["收录"]["Baidu"].toString(), QStringLiteral("1230000"));
}

void TestCli::plainOutputIsAligned()
{
    yztest::FakeServices services;
    yztest::serveSamplePages(services);
    const Run r = run({"--endpoints", endpointsFile(services), "example.com"});
    QCOMPARE(r.exitCode, 0);
    const QStringList lines = QString::fromUtf8(r.out).split(u'\n');
    QCOMPARE(lines.value(0), QStringLiteral("== example.com =="));
    // Each heading starts in the terminal column where the values below it start.
    auto columnOf = [](const QString &line, const QString &token) {
        const qsizetype at = (line + u' ').indexOf(u' ' + token + u' ');
        return at < 0 ? -1 : yz::cli::displayWidth(QStringView(line).left(at + 1));
    };
    QCOMPARE(columnOf(u' ' + lines[2], QStringLiteral("1230000")), columnOf(u' ' + lines[1], QStringLiteral("Baidu")));
    QCOMPARE(columnOf(lines[2], QStringLiteral("12300")), columnOf(lines[1], QStringLiteral("Google")));
    QCOMPARE(columnOf(lines[3], QStringLiteral("NaN")), columnOf(lines[1], QStringLiteral("Soso")));
    const qsizetype rank = lines.indexOf(QStringLiteral("百度快照  PR  Alexa    SogouRank"));
    QVERIFY2(rank > 0, r.out.constData());
    QCOMPARE(lines[rank + 1], QStringLiteral("2010-3-9  7   1234567  56"));
    QVERIFY(lines.contains(QStringLiteral("域名信息  2003-03-17至2012-03-17  建站于 2004-03-05")));
    // The sample pages' refusals are told per host on standard error, nothing else.
    QVERIFY2(r.err.startsWith("各主机：\n"), r.err.constData());
    for (const QByteArray &line : r.err.trimmed().split('\n').mid(1))
        QVERIFY2(line.startsWith("  ") && line.contains("请求 "), line.constData());
}

void TestCli::windowAndCommandLineAgree_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("sample pages") << 0;
    QTest::newRow("empty pages") << 1;
    QTest::newRow("refused requests") << 2;
    QTest::newRow("cut connections") << 3;
}

void TestCli::windowAndCommandLineAgree()
{
    QFETCH(int, kind);
    yztest::FakeServices services;
    yztest::FakeResponse answer;
    if (kind == 0)
        yztest::serveSamplePages(services);
    else if (kind == 2)
        answer.status = 403;
    else if (kind == 3)
        answer.fault = yztest::FakeResponse::Fault::CloseMidBody, answer.body = QByteArray(4000, 'x');
    if (kind != 0)
        services.setResponseForAll(answer);
    const QString domain = QStringLiteral("bbs.example.com.cn");

    yztest::WindowUnderTest w(services.hosts());
    w.messageBox = [](const QString &, const QString &, const QString &) {};
    for (QCheckBox *box : {w.Check1, w.Check2, w.Check3, w.Check4})
        box->setChecked(true);
    w.dm->setText(domain);
    QTest::mouseClick(w.GO, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.engine().fetcher().inFlight(), 0, 30000);
    const QStringList windowRequests = requestLog(services);
    QCOMPARE(windowRequests.size(), kind == 0 ? 24 : 23);
    services.clearAll();

    const Run r = run({"--json", "--endpoints", endpointsFile(services), domain});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(requestLog(services), windowRequests);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    // Every value cell of the window's grids, found in the output under its headings.
    const std::pair<QTableWidget *, yz::Grid> grids[] = {{w.tb1, yz::Grid::Tb1},
                                                         {w.tb2, yz::Grid::Tb2},
                                                         {w.tb3, yz::Grid::Tb3}};
    const yz::ResultSheet &sheet = w.engine().sheet();
    for (const auto &[table, which] : grids) {
        const QJsonObject grid = o[yz::ResultSheet::gridName(which)].toObject();
        for (int row = 1; row < table->rowCount(); ++row) {
            for (int col = 1; col < table->columnCount(); ++col) {
                const QString colHeading = sheet.cell(which, 0, col);
                const QJsonValue value =
                        table->rowCount() == 2 ? grid[colHeading] : grid[sheet.cell(which, row, 0)][colHeading];
                // The window goes on showing "loading" where no answer came
                // (the PageRank chain cut short); the command line says X.
                const QString shown = table->item(row, col)->text();
                QCOMPARE(value.toString(), shown == yz::kLoadingText ? yz::kUnansweredValue : shown);
            }
        }
    }
    QCOMPARE(o["dminfo"].toString(), w.dminfo->text());
    QCOMPARE(o["dminfo3"].toString(), w.dminfo3->text());
    QCOMPARE(o["finalDomain"].toString(), w.state().finalDomain);
}

void TestCli::rootDomainFailure()
{
    yztest::FakeServices services;
    const QString endpoints = endpointsFile(services);
    Run r = run({"--info", "--endpoints", endpoints, "192.168.1.1", "example.com"});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(QString::fromUtf8(r.err).count(QStringLiteral("错误的域名格式")), 1);
    QVERIFY(r.err.startsWith("192.168.1.1"));
    // As in the window: no whois request for it, the archive request leaves.
    QCOMPARE(services[Service::Whois].targets(), QList<QByteArray>{"/cgi-bin/whois?domain=example.com"});
    // (The two domains run at once, so their requests may arrive in either order.)
    QList<QByteArray> archived = services[Service::Archive].targets();
    std::sort(archived.begin(), archived.end());
    QCOMPARE(archived, (QList<QByteArray>{"/web/*/http://192.168.1.1", "/web/*/http://example.com"}));
    // The whois text the test stopped is a failure with its reason, never "loading".
    r = run({"--info", "--json", "--detail", "--endpoints", endpoints, "192.168.1.1"});
    const QJsonObject dminfo = QJsonDocument::fromJson(r.out).object()["dminfo"].toObject();
    QCOMPARE(dminfo["value"].toString(), QString());
    QCOMPARE(dminfo["status"].toString(), QStringLiteral("failed"));
    QVERIFY2(dminfo["reason"].toString().startsWith(QStringLiteral("错误的域名格式1：须以")),
             qPrintable(dminfo["reason"].toString()));
    QVERIFY(!run({"--info", "--csv", "--endpoints", endpoints, "192.168.1.1"}).out.contains("loading"));
    // Without the domain information no test is made.
    r = run({"--common", "--endpoints", endpoints, "192.168.1.1"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.err.isEmpty());
}

void TestCli::usageAndInputErrors()
{
    const QString missing = m_dir.filePath(QStringLiteral("missing.json"));
    const QString notADir = m_dir.filePath(QStringLiteral("file"));
    QFile plain(notADir);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    auto writeFile = [&](const char *name, const QByteArray &text) {
        QFile f(m_dir.filePath(QString::fromLatin1(name)));
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
        return f.fileName();
    };
    const struct {
        QStringList args;
        QString message;
        bool usage;
    } cases[] = {
            {{}, QStringLiteral("没有要查询的域名"), true},
            {{"--json"}, QStringLiteral("没有要查询的域名"), true},
            {{"--bogus", "a.com"}, QStringLiteral("未知的选项：--bogus"), true},
            {{"a.com", "--trend"}, QStringLiteral("选项 --trend 需要一个值"), true},
            {{"--json=1", "a.com"}, QStringLiteral("选项 --json 不带值"), true},
            {{"--jobs", "0", "a.com"}, QStringLiteral("选项 --jobs 需要 1 到 256 之间的整数"), true},
            {{"--per-host=many", "a.com"}, QStringLiteral("选项 --per-host 需要 1 到 64 之间的整数"), true},
            {{"--delay", "-5", "a.com"}, QStringLiteral("选项 --delay 需要 0 到 600000 之间的整数"), true},
            {{"--endpoints", missing, "a.com"}, QStringLiteral("无法读取服务地址文件"), false},
            {{"--endpoints", writeFile("bad.json", "{\"baidu\": "), "a.com"},
             QStringLiteral("服务地址文件不是有效的 JSON"),
             false},
            {{"--endpoints", writeFile("list.json", "[1]"), "a.com"},
             QStringLiteral("服务地址文件应是一个 JSON 对象"),
             false},
            {{"--endpoints", writeFile("name.json", "{\"bing\": \"http://127.0.0.1:1\"}"), "a.com"},
             QStringLiteral("未知的服务 \"bing\""),
             false},
            {{"--endpoints", writeFile("addr.json", "{\"baidu\": \"ftp://x/y\"}"), "a.com"},
             QStringLiteral("服务 \"baidu\" 的地址格式不对"),
             false},
            {{"--endpoints", writeFile("num.json", "{\"baidu\": 80}"), "a.com"},
             QStringLiteral("服务 \"baidu\" 的地址应是字符串"),
             false},
            {{"--trend", notADir + QStringLiteral("/sub"), "a.com"}, QStringLiteral("无法创建趋势图目录"), false},
            {{"--input", missing, "a.com"},
             QStringLiteral("无法读取域名文件 ") + missing + QStringLiteral("：No such file"),
             false},
            {{"--input", writeFile("gbk.txt", "a.com\n\xd6\xd0\xce\xc4.com\n")},
             QStringLiteral("%1：域名文件不是 UTF-8 文本（第 2 行）").arg(m_dir.filePath(QStringLiteral("gbk.txt"))),
             false},
    };
    for (const auto &c : cases) {
        const Run r = run(c.args);
        const QString err = QString::fromUtf8(r.err);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(err.startsWith(QStringLiteral("yanzhou-cli：") + c.message), qPrintable(err));
        // A usage error is one line that points to --help, not the whole text.
        QCOMPARE(err.contains(QStringLiteral("yanzhou-cli --help 查看用法")), c.usage);
        QCOMPARE(err.count(u'\n'), 1);
        QVERIFY(r.out.isEmpty());
    }
    Run r = run({"--help"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.startsWith("用法：yanzhou-cli [选项] 域名..."));
    r = run({"--version"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("yanzhou-cli 200912230\n"));
}

void TestCli::progressOnlyOnATerminal()
{
    yztest::FakeServices services;
    yztest::FakeResponse slow;
    slow.delayMs = 100;
    services.setResponseForAll(slow);
    const QString endpoints = endpointsFile(services);
    int master = -1, slave = -1;
    QVERIFY(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
    const Run r = run({"--recent", "--endpoints", endpoints, "example.com"}, slave);
    ::close(slave);
    QCOMPARE(r.exitCode, 0);
    // The terminal hands written bytes on to its reader a moment later, so
    // the reader waits for them: until every writer is gone (EIO), or at
    // worst five seconds without a byte.
    QByteArray shown;
    char buffer[4096];
    for (pollfd p{master, POLLIN, 0}; ::poll(&p, 1, 5000) > 0;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        shown.append(buffer, n);
    }
    ::close(master);
    QVERIFY2(shown.contains("已完成 1/1  请求 0 进行中"), shown.constData());
    QVERIFY(shown.endsWith("\r\x1b[K")); // cleared at the end
    QVERIFY(r.err.isEmpty());
    // Standard error a pipe: nothing.
    const Run piped = run({"--recent", "--endpoints", endpoints, "example.com"});
    QCOMPARE(piped.exitCode, 0);
    QVERIFY(piped.err.isEmpty());
}

// Python's csv module reads the file: one row per domain, one column per
// cell (and with --detail a status column beside each), however odd the values.
// --save-pages keeps each answer's bytes with an index; rules check reads
// them again, built-in or under a rules file, without a request.
void TestCli::savedPagesAndRulesCheck()
{
    yztest::FakeServices services;
    yztest::serveSamplePages(services);
    const QByteArray alexaBytes = "<div class=\"x\"><img src=a>\xff\xfe 4,321</a> raw \x00 bytes";
    services[Service::Alexa].setResponse(yztest::ok(alexaBytes));
    yztest::FakeResponse gone;
    gone.status = 404;
    gone.body = "not here";
    services[Service::Youdao].setResponse(gone);
    const QString pages = m_dir.filePath(QStringLiteral("pages"));
    const Run r =
            run({"--json", "--save-pages", pages, "--endpoints", endpointsFile(services), "example.com", "中文.cn"});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out.split('\n').first()).object();

    QFile indexFile(pages + QStringLiteral("/index.json"));
    QVERIFY(indexFile.open(QIODevice::ReadOnly));
    const QJsonArray index = QJsonDocument::fromJson(indexFile.readAll()).array();
    QVERIFY(index.size() > 40); // every answer of both domains
    QHash<QString, QJsonObject> byRow; // example.com's entries by row
    for (const QJsonValue &v : index) {
        const QJsonObject e = v.toObject();
        const QString file = e["file"].toString();
        // Names stay inside the directory whatever the domain holds.
        QVERIFY2(!file.contains(u'/') && QFileInfo::exists(pages + u'/' + file), qPrintable(file));
        if (e["domain"].toString() == QStringLiteral("example.com"))
            byRow.insert(e["row"].toString(), e);
    }
    const auto bytesOf = [&](const QString &row) {
        QFile f(pages + u'/' + byRow[row]["file"].toString());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    };
    QCOMPARE(bytesOf(QStringLiteral("ale")), alexaBytes);
    QCOMPARE(bytesOf(QStringLiteral("yd1")), QByteArray("not here"));
    QCOMPARE(byRow["yd1"]["status"].toInt(), 404);
    QCOMPARE(byRow["yd1"]["cause"].toString(), QStringLiteral("failed"));
    QCOMPARE(byRow["bd1"]["cause"].toString(), QStringLiteral("ok"));
    QCOMPARE(byRow["bd1"]["address"].toString(),
             services[Service::Baidu].base() + QStringLiteral("/s?wd=site:example.com"));
    QVERIFY(byRow.contains(QStringLiteral("pr")) && byRow.contains(QStringLiteral("birthdayDomain")));

    // The built-in rules over the saved pages give the run's values.
    Run check = run({"rules", "check", "-", "--pages", pages});
    QCOMPARE(check.exitCode, 0);
    QHash<QString, QStringList> checked; // example.com's lines by row
    for (const QByteArray &line : check.out.split('\n')) {
        const QStringList fields = QString::fromUtf8(line).split(u'\t');
        if (fields.size() == 5 && fields[0] == QStringLiteral("example.com"))
            checked.insert(fields[1], fields);
    }
    QCOMPARE(checked["bd1"][2], o["tb1"]["收录"]["Baidu"].toString());
    QCOMPARE(checked["bd1"][3], QStringLiteral("ok"));
    QCOMPARE(checked["sg2"][2], o["tb1"]["外链"]["Sogou"].toString());
    QCOMPARE(checked["sg2"][3], QStringLiteral("refused"));
    QCOMPARE(checked["ale"][2], o["tb2"]["Alexa"].toString());
    QCOMPARE(checked["pr"][2], o["tb2"]["PR"].toString());
    QCOMPARE(checked["yd1"][3], QStringLiteral("failed 404"));
    QCOMPARE(checked["bdkz"][2], o["tb2"]["百度快照"].toString());

    // A rules file changes what the same page reads as.
    QFile rules(m_dir.filePath(QStringLiteral("check-rules.json")));
    QVERIFY(rules.open(QIODevice::WriteOnly));
    rules.write(R"j({"baidu": {"count": {"pattern": "网页约([\\d,]+)篇", "group": 1, "remove": ""}}})j");
    rules.close();
    check = run({"rules", "check", rules.fileName(), "--pages", pages});
    QVERIFY(check.out.contains("example.com\tbd1\t1,230,000\tok\t"));
    QCOMPARE(run({"rules", "check", "-"}).exitCode, 2);

    // A rank rule changes exactly its value, in a run and in a check alike.
    QFile rankRules(m_dir.filePath(QStringLiteral("rank-rules.json")));
    QVERIFY(rankRules.open(QIODevice::WriteOnly));
    rankRules.write(R"j({"alexa": {"rank": {"pattern": "(\\d),(\\d+)", "group": 2}}})j");
    rankRules.close();
    const Run ranked =
            run({"--json", "--rules", rankRules.fileName(), "--endpoints", endpointsFile(services), "example.com"});
    QJsonObject changed = QJsonDocument::fromJson(ranked.out).object();
    QJsonObject tb2 = changed[QStringLiteral("tb2")].toObject();
    QCOMPARE(tb2[QStringLiteral("Alexa")].toString(), QStringLiteral("321"));
    tb2[QStringLiteral("Alexa")] = o[QStringLiteral("tb2")][QStringLiteral("Alexa")];
    changed[QStringLiteral("tb2")] = tb2;
    QCOMPARE(changed, o);
    check = run({"rules", "check", rankRules.fileName(), "--pages", pages});
    QVERIFY(check.out.contains("example.com\tale\t321\tok\t"));
}

void TestCli::csvReadByPython()
{
    yztest::FakeServices services;
    yztest::serveSamplePages(services);
    // Youdao's count keeps its commas: a value holding a comma, a quote and a line break.
    services[Service::Youdao].setResponse(yztest::ok(QStringLiteral("共约1,2\"3\n4条").toUtf8()));
    // No refusal pages: each would slow its host down for the rest of the run.
    services[Service::Google].setResponse(yztest::ok("<b>x</b> (约 <b>12</b> 个)"));
    services[Service::Sogou].setResponse(
            yztest::ok(yztest::gbk(QStringLiteral("<!--resultbarnum:9--> SogouRank:5/100"))));
    const QString endpoints = endpointsFile(services);
    const QString reader =
            QStringLiteral("import csv, json, sys\n"
                           "rows = list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline='')))\n"
                           "print(json.dumps(rows, ensure_ascii=False))\n");
    for (const bool detail : {false, true}) {
        QStringList args = {"--csv", "--endpoints", endpoints, "example.com", "example.net", "example.org"};
        if (detail)
            args << "--detail";
        const Run r = run(args);
        QCOMPARE(r.exitCode, 0);
        const QString path = m_dir.filePath(QStringLiteral("out.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(r.out);
        file.close();
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral("-c"), reader, path});
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
        QCOMPARE(rows.size(), 4); // the header and three domains
        const QJsonArray header = rows[0].toArray();
        // The domain, 22 grid cells, the registration dates and the first
        // archive, each with four detail columns.
        QCOMPARE(header.size(), detail ? 1 + 5 * 22 + 2 + 4 * 2 : 1 + 24);
        for (const QJsonValue &row : rows)
            QCOMPARE(row.toArray().size(), header.size());
        const QJsonArray first = rows[1].toArray();
        QCOMPARE(first[0].toString(), QStringLiteral("example.com"));
        qsizetype youdao = -1;
        for (qsizetype i = 0; i < header.size(); ++i)
            if (header[i].toString() == QStringLiteral("收录/Youdao"))
                youdao = i;
        QVERIFY(youdao > 0);
        QCOMPARE(first[youdao].toString(), QStringLiteral("1,2\"3\n4"));
        if (detail)
            QCOMPARE(first[youdao + 1].toString(), QStringLiteral("ok"));
    }
}

// A run killed part-way leaves a database that opens, holding every domain
// finished before the kill whole.
void TestCli::storeSurvivesKill()
{
    yztest::FakeServices services;
    yztest::FakeResponse slow = yztest::ok(yztest::gbk(QStringLiteral("找到相关网页约12篇")));
    slow.delayMs = 150;
    services.setResponseForAll(slow);
    const QString store = m_dir.filePath(QStringLiteral("killed.sqlite"));
    QStringList args = {"--recent", "--jobs", "2", "--store", store, "--endpoints", endpointsFile(services)};
    for (int i = 0; i < 40; ++i)
        args << QStringLiteral("k%1.example").arg(i);
    QProcess process;
    process.start(QStringLiteral(YZ_CLI), args);
    QVERIFY(process.waitForStarted());
    // The fake servers answer while the event loop turns; once a few domains
    // are stored, the run is killed in the middle of the rest.
    int stored = 0;
    QTRY_VERIFY_WITH_TIMEOUT((stored = storedDomainCount(store)) >= 3, 60000);
    process.kill();
    QVERIFY(process.waitForFinished());
    const QString connection = QStringLiteral("killed");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(store);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
        QVERIFY(q.exec(QStringLiteral("SELECT r.domain, COUNT(*) FROM runs r JOIN cells c ON c.run = r.id GROUP BY "
                                      "r.domain ORDER BY r.domain")));
        int domains = 0;
        QSet<int> cellCounts;
        while (q.next()) {
            ++domains;
            cellCounts.insert(q.value(1).toInt());
        }
        QVERIFY(domains >= stored && domains < 40); // killed before the end
        QCOMPARE(cellCounts.size(), 1); // every stored domain whole
    }
    QSqlDatabase::removeDatabase(connection);
}

// A host that refuses K times in a row is given up, said once; the run ends
// with what it did with each host. A run where nothing went wrong says nothing.
void TestCli::refusingHostsAreGivenUpAndTold()
{
    yztest::FakeServices services;
    services.setResponseForAll(yztest::ok(yztest::gbk(QStringLiteral("找到相关网页约12篇 约 <b>12</b> 个"))));
    const QString endpoints = endpointsFile(services);
    Run r = run({"--recent", "--endpoints", endpoints, "a.com", "b.com"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QByteArray());
    services.clearAll();
    services[Service::Baidu].setResponse(
            yztest::ok(yztest::gbk(QStringLiteral("<html><title>百度安全验证</title></html>"))));
    QStringList args = {"--recent",   "--csv", "--detail",    "--give-up-after", "2",
                        "--per-host", "1",     "--endpoints", endpoints};
    for (int i = 0; i < 4; ++i)
        args << QStringLiteral("d%1.example").arg(i);
    r = run(args);
    QCOMPARE(r.exitCode, 0);
    const QString baidu = yz::PageFetcher::gateKey(QUrl(services.hosts().base(Service::Baidu)));
    QCOMPARE(r.err.count("连续拒绝 2 次，本次不再查询"), 1);
    QVERIFY2(r.err.contains((baidu + QStringLiteral(" 连续拒绝 2 次")).toUtf8()), r.err.constData());
    QVERIFY2(r.err.contains("各主机：\n") && r.err.contains("请求 2，拒绝 2，失败 0，已放弃"), r.err.constData());
    QCOMPARE(services[Service::Baidu].requests().size(), 2);
    QCOMPARE(r.out.count("refused 连续拒绝，本次不再查询"), 10); // the 12 Baidu cells but the two refused pages
    QVERIFY(run({"--give-up-after", "-1", "a.com"}).err.contains("--give-up-after"));
}

// Ctrl-C stops the run with a word on each host.
void TestCli::interruptTellsWhatHappened()
{
    yztest::FakeServices services;
    yztest::FakeResponse slow = yztest::ok(yztest::gbk(QStringLiteral("找到相关网页约12篇")));
    slow.delayMs = 5000;
    services.setResponseForAll(slow);
    QProcess process;
    process.setProcessEnvironment(m_environment);
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QStringLiteral(YZ_CLI), {"--recent", "--endpoints", endpointsFile(services), "a.com"});
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!services[Service::Baidu].requests().isEmpty(), 10000);
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(!finished.isEmpty() || finished.wait(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(err.startsWith("已中断\n各主机：\n") && err.contains("请求 "), err.constData());
}

// --proxy sends every request through the proxy given; all_proxy does when
// nothing else names one; a proxy that is down is said to be the fault, not
// the engines.
void TestCli::throughAProxy()
{
    // The engines under names that resolve nowhere: only the proxy is reached
    // (Qt never takes a proxy for a loopback address).
    const QString endpoints = writeFile(QStringLiteral("far-endpoints.json"),
                                        R"({"baidu": "http://www.baidu.test", "google": "http://www.google.test"})");
    yztest::FakeHttpServer proxy; // answers every request itself, as a caching proxy might
    proxy.setResponse(yztest::ok(yztest::gbk(QStringLiteral("找到相关网页约77篇"))));
    Run r = run({"--recent", "--json", "--proxy", proxy.base(), "--endpoints", endpoints, "a.com"});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o["tb3"]["Baidu"]["一天内"].toString(), QStringLiteral("77"));
    QCOMPARE(proxy.requests().size(), 6);
    QVERIFY(std::any_of(proxy.requests().cbegin(), proxy.requests().cend(), [](const yztest::RecordedRequest &q) {
        return q.target.startsWith("http://www.baidu.test/s?");
    }));

    // all_proxy when nothing else names a proxy; no_proxy's hosts go direct.
    proxy.clear();
    m_environment.insert(QStringLiteral("ALL_PROXY"), proxy.base());
    m_environment.remove(QStringLiteral("no_proxy"));
    m_environment.remove(QStringLiteral("NO_PROXY"));
    r = run({"--recent", "--json", "--endpoints", endpoints, "a.com"});
    QCOMPARE(proxy.requests().size(), 6);
    proxy.clear();
    m_environment.insert(QStringLiteral("no_proxy"), QStringLiteral(".test"));
    r = run({"--recent", "--json", "--endpoints", endpoints, "a.com"});
    QCOMPARE(proxy.requests().size(), 0);
    m_environment = QProcessEnvironment::systemEnvironment();

    // A proxy that is down is the proxy's failure, said once.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const QString down = QStringLiteral("http://user:secret@127.0.0.1:%1").arg(port);
    r = run({"--recent", "--csv", "--detail", "--proxy", down, "--endpoints", endpoints, "a.com", "b.com"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(",X,failed 12998,"), r.out.constData());
    QCOMPARE(r.err.count("无法经代理服务器"), 1);
    QVERIFY2(r.err.contains(QStringLiteral("无法经代理服务器 http://127.0.0.1:%1").arg(port).toUtf8()),
             r.err.constData());
    QVERIFY(!r.err.contains("secret"));
    for (const char *bad : {"https://proxy.example:443", "ftp://x", "http://"})
        QCOMPARE(run({"--proxy", QString::fromLatin1(bad), "a.com"}).exitCode, 2);
}

// Twenty domains with the defaults against engines that all answer with
// their refusal or block pages (the others failing): the run ends, each
// refusing engine given up once, with the hosts' summary.
void TestCli::everyEngineRefusing()
{
    yztest::FakeServices services;
    yztest::FakeResponse unavailable;
    unavailable.status = 503;
    services.setResponseForAll(unavailable);
    services[Service::Baidu].setResponse(
            yztest::ok(yztest::gbk(QStringLiteral("<html><head><title>百度安全验证</title></head></html>"))));
    services[Service::Google].setResponse(yztest::ok(yztest::gbk(QStringLiteral("<html>发送自动查询</html>"))));
    services[Service::Sogou].setResponse(
            yztest::ok(yztest::gbk(QStringLiteral("搜狗为防止被某些程序恶意搜索抓取页面"))));
    QStringList args = {"--csv", "--endpoints", endpointsFile(services)};
    for (int i = 0; i < 20; ++i)
        args << QStringLiteral("site%1.example.com").arg(i);
    QElapsedTimer clock;
    clock.start();
    const Run r = run(args);
    qInfo("twenty domains, every engine refusing: %.1f s", double(clock.elapsed()) / 1000.0);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out.count('\n'), 21);
    QCOMPARE(r.err.count("连续拒绝 3 次，本次不再查询"), 3);
    QCOMPARE(r.err.count("，已放弃"), 3);
    for (const Service engine : {Service::Baidu, Service::Google, Service::Sogou})
        QVERIFY2(services[engine].requests().size() <= 6,
                 qPrintable(QString::number(services[engine].requests().size())));
}

// --print-rules then --rules with its output changes nothing; edited rules
// change values and addresses; a refused file stops the run before any request.
void TestCli::rulesEndToEnd()
{
    yztest::FakeServices services;
    yztest::serveSamplePages(services);
    const QStringList query = {"--json", "--common", "--endpoints", endpointsFile(services), "example.com"};
    const Run builtIn = run(query);
    QCOMPARE(builtIn.exitCode, 0);
    const Run printed = run({"--print-rules"});
    QCOMPARE(printed.exitCode, 0);
    auto writeRules = [this](const char *name, const QByteArray &json) {
        QFile file(m_dir.filePath(QString::fromLatin1(name)));
        if (file.open(QIODevice::WriteOnly))
            file.write(json);
        return file.fileName();
    };
    const Run same = run(QStringList{"--rules", writeRules("printed.json", printed.out)} + query);
    QCOMPARE(same.exitCode, 0);
    QCOMPARE(same.out, builtIn.out);

    services.clearAll();
    const QByteArray edited = R"j({"baidu": {"count": {"pattern": "网页约([\\d,]+)篇", "group": 1, "remove": ""}},
                                  "sogou": {"refusal": []},
                                  "google": {"addresses": {"gg1": "{base}/search?q=site%3A{domain}&num=1"}}})j";
    const Run changed = run(QStringList{"--rules", writeRules("edited.json", edited)} + query);
    QCOMPARE(changed.exitCode, 0);
    const QJsonObject o = QJsonDocument::fromJson(changed.out).object();
    QCOMPARE(o["tb1"]["收录"]["Baidu"].toString(), QStringLiteral("1,230,000")); // separators no longer removed
    QCOMPARE(o["tb1"]["外链"]["Sogou"].toString(), QStringLiteral("X")); // its refusal page no longer known
    QVERIFY(services[Service::Google].targets().contains("/search?q=site%3Aexample.com&num=1"));
    QCOMPARE(o["tb1"]["收录"]["Google"].toString(), QStringLiteral("4444")); // what that address answers

    services.clearAll();
    const Run refused =
            run(QStringList{"--rules", writeRules("bad.json", R"({"baidu": {"count": {"pattern": "("}}})")} + query);
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(QString::fromUtf8(refused.err).contains(QStringLiteral("baidu.count.pattern：正则表达式无法编译")),
             refused.err.constData());
    QVERIFY(refused.out.isEmpty());
    QCOMPARE(services.requestCount(), 0);
    // What the file says is quoted in the message without reaching the terminal as control.
    const Run hostile = run(QStringList{"--rules", writeRules("hostile.json", R"({"\u001b[2Jx": {}})")} + query);
    QCOMPARE(hostile.exitCode, 2);
    QVERIFY(hostile.err.contains("[2Jx"));
    QVERIFY(!hostile.err.contains('\x1b'));
}

namespace {

// What a run reports, without the times the answers took.
QJsonObject withoutTimes(QJsonObject o)
{
    o.remove(QStringLiteral("ms"));
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.value().isObject())
            it.value() = withoutTimes(it.value().toObject());
    return o;
}

// The fake services' scenarios, by name.
void serveScenario(yztest::FakeServices &services, const QString &scenario)
{
    yztest::FakeResponse response;
    if (scenario == u"sample pages") {
        yztest::serveSamplePages(services);
        return;
    }
    if (scenario == u"every service 404")
        response.status = 404;
    else if (scenario == u"pages of no known shape")
        response = yztest::ok(yztest::realisticPage(QStringLiteral("nothing here")).toUtf8());
    else if (scenario == u"empty pages")
        response = yztest::ok(QByteArray());
    else if (scenario == u"connections reset")
        response.fault = yztest::FakeResponse::Fault::CloseAtOnce;
    for (int s = 0; s < yz::kServiceCount; ++s)
        services[yz::Service(s)].setResponse(response);
}

} // namespace

void TestCli::printedRulesChangeNothing_data()
{
    QTest::addColumn<QString>("scenario");
    for (const char *scenario :
         {"sample pages", "every service 404", "pages of no known shape", "empty pages", "connections reset"})
        QTest::newRow(scenario) << QString::fromUtf8(scenario);
}

// The printed built-in rules, given back as a rules file, read every answer
// exactly as the built-in rules do: values, causes, addresses and sizes.
void TestCli::printedRulesChangeNothing()
{
    QFETCH(QString, scenario);
    yztest::FakeServices services;
    serveScenario(services, scenario);
    const QStringList query = {"--json",      "--detail",
                               "--common",    "--rank",
                               "--recent",    "--info",
                               "--endpoints", endpointsFile(services),
                               "example.com", "sub.example.com.cn"};
    const Run builtIn = run(query);
    QVERIFY(builtIn.exitCode == 0 || builtIn.exitCode == 1);
    const QString printed = writeFile(QStringLiteral("printed.json"), run({"--print-rules"}).out);
    const Run same = run(QStringList{"--rules", printed} + query);
    QCOMPARE(same.exitCode, builtIn.exitCode);
    const QList<QByteArray> expected = builtIn.out.trimmed().split('\n');
    const QList<QByteArray> got = same.out.trimmed().split('\n');
    QCOMPARE(got.size(), 2);
    QCOMPARE(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i)
        QCOMPARE(withoutTimes(QJsonDocument::fromJson(got[i]).object()),
                 withoutTimes(QJsonDocument::fromJson(expected[i]).object()));
}

void TestCli::eachRuleChangesItsValue_data()
{
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QStringList>("path"); // where the value is in --json
    QTest::addColumn<QString>("value");
    const auto row = [](const char *name, const char *rules, const QStringList &path, const char *value) {
        QTest::newRow(name) << QByteArray(rules) << path << QString::fromUtf8(value);
    };
    row("snapshot date", R"j({"baidu": {"snapshot": {"pattern": "{domain}\\/ (\\d+)K"}}})j", {"tb2", "百度快照"}, "15");
    row("PageRank", R"j({"vendor": {"rank": {"pattern": "rank_(\\d)"}}})j", {"tb2", "PR"}, "1");
    row("SogouRank", R"j({"sogou": {"rank": {"pattern": "SogouRank:(\\d)"}}})j", {"tb2", "SogouRank"}, "5");
    row("Alexa", R"j({"alexa": {"rank": {"pattern": "(\\d),(\\d+),567<", "group": 2}}})j", {"tb2", "Alexa"}, "234");
    row("recent count", R"j({"google": {"addresses": {"gg3": "{base}/search?q={domain}&tbs=qdr:w"}}})j",
        {"tb3", "Google", "一天内"}, "0");
    row("registration date",
        R"j({"whois": {"registered": {"pattern": "expiration date: (\\d{4})-(\\d\\d)-(\\d\\d)", "order": "ymd"}}})j",
        {"dminfo"}, "2012-03-17至2012-03-17");
    // A pattern alone keeps the built-in order (the year found by its length).
    row("expiry date, pattern only",
        R"j({"whois": {"expires": {"pattern": "registration date: (\\d{4})-(\\d\\d)-(\\d\\d)"}}})j", {"dminfo"},
        "2003-03-17至2003-03-17");
    row("first archive date",
        R"j({"archive": {"firstDate": {"pattern": "/web/(\\d{4})(\\d\\d)(\\d\\d)/", "order": "dmy"}}})j", {"dminfo3"},
        "05-03-2004");
}

// A rule replaced in a rules file changes its value and nothing else.
void TestCli::eachRuleChangesItsValue()
{
    QFETCH(QByteArray, rules);
    QFETCH(QStringList, path);
    QFETCH(QString, value);
    yztest::FakeServices services;
    yztest::serveSamplePages(services);
    const QStringList query =
            {"--json",     "--common", "--rank", "--recent", "--info", "--endpoints", endpointsFile(services),
             "example.com"};
    const Run builtIn = run(query);
    const Run changed = run(QStringList{"--rules", writeFile(QStringLiteral("one-rule.json"), rules)} + query);
    QCOMPARE(changed.exitCode, 0);
    QJsonObject expected = QJsonDocument::fromJson(builtIn.out).object();
    const QJsonObject got = QJsonDocument::fromJson(changed.out).object();
    // The expected output: the built-in run's, with the one value replaced.
    const std::function<QJsonValue(QJsonValue, qsizetype)> replaced = [&](QJsonValue at, qsizetype depth) {
        if (depth == path.size())
            return QJsonValue(value);
        QJsonObject o = at.toObject();
        if (!o.contains(path[depth]))
            return QJsonValue(); // not in the output: the comparison below fails
        o[path[depth]] = replaced(o[path[depth]], depth + 1);
        return QJsonValue(o);
    };
    QVERIFY(replaced(expected, 0).toObject() != expected); // the rule changes something
    QCOMPARE(got, replaced(expected, 0).toObject());
}

// A user's pattern that PCRE2 gives up on reads as unrecognised, with that
// reason and the address in --detail, and the run goes on.
void TestCli::ruleThatGivesUp()
{
    yztest::FakeServices services;
    yztest::serveSamplePages(services);
    services[yz::Service::Baidu].setResponse(yztest::ok(QByteArray(40, 'x') + "z y"));
    const QString rules = writeFile(QStringLiteral("gives-up.json"),
                                    R"j({"baidu": {"count": {"pattern": "(x+x+)+y", "group": 1}}})j");
    const Run r = run({"--json", "--detail", "--common", "--info", "--rules", rules, "--endpoints",
                       endpointsFile(services), "example.com"});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    const QJsonObject baidu = o["tb1"]["收录"]["Baidu"].toObject();
    QCOMPARE(baidu["value"].toString(), QStringLiteral("X"));
    QCOMPARE(baidu["status"].toString(), QStringLiteral("unrecognised"));
    QVERIFY(!baidu["reason"].toString().isEmpty());
    QCOMPARE(baidu["address"].toString(),
             services[yz::Service::Baidu].base() + QStringLiteral("/s?wd=site:example.com"));
    QCOMPARE(o["tb1"]["收录"]["Google"]["value"].toString(), QStringLiteral("12300")); // the others are read
    // The domain information carries its cause too.
    QCOMPARE(o["dminfo"]["value"].toString(), QStringLiteral("2003-03-17至2012-03-17"));
    QCOMPARE(o["dminfo"]["status"].toString(), QStringLiteral("ok"));
    QVERIFY(o["dminfo3"]["address"].toString().startsWith(services[yz::Service::Archive].base()));
}

void TestCli::trendPicture()
{
    yztest::FakeServices services;
    yztest::serveSamplePages(services);
    const QString dir = m_dir.filePath(QStringLiteral("trend/new"));
    Run r = run({"--rank", "--trend", dir, "--endpoints", endpointsFile(services), "example.com"});
    QCOMPARE(r.exitCode, 0);
    QFile picture(dir + QStringLiteral("/example.com_bd1.jpg"));
    QVERIFY(picture.open(QIODevice::ReadOnly));
    QCOMPARE(picture.readAll(), yztest::sampleTrendPicture());
    QCOMPARE(services[Service::Vendor].targets().count("/yzclientthumb/example.com_bd1.jpg"), 1);

    // A failed download leaves no file and says so.
    yztest::FakeResponse missing;
    missing.status = 404;
    services[Service::Vendor].setResponse(missing);
    r = run({"--rank", "--trend", dir, "--endpoints", endpointsFile(services), "other.com"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(QString::fromUtf8(r.err).contains(QStringLiteral("other.com：图片下载出错")));
    QVERIFY(!QFile::exists(dir + QStringLiteral("/other.com_bd1.jpg")));
}

void TestCli::terminalTextAndTrendPaths()
{
    using yz::cli::displayWidth;
    QCOMPARE(displayWidth(u"收录"), 4);
    QCOMPARE(displayWidth(u"Baidu"), 5);
    QCOMPARE(displayWidth(u"ＡＢ"), 4); // full-width forms
    QCOMPARE(displayWidth(u"e\u0301"), 1); // a combining accent takes no column
    QCOMPARE(yz::cli::printable(QStringLiteral("1\x1b]0;owned\x07\n2")),
             QStringLiteral("1\uFFFD]0;owned\uFFFD\uFFFD2"));
    QCOMPARE(yz::cli::trendFilePath(QStringLiteral("/d"), QStringLiteral("../etc/x")),
             QStringLiteral("/d/_.._etc_x_bd1.jpg"));
    QCOMPARE(yz::cli::trendFilePath(QStringLiteral("/d"), QStringLiteral("中文.cn")),
             QStringLiteral("/d/中文.cn_bd1.jpg"));
}

void TestCli::baseAddressesInOneSpelling()
{
    // Whatever the endpoints file says.
    yz::ServiceHosts hosts;
    QString error;
    QVERIFY(hosts.setBase(QStringLiteral("vendor"), QStringLiteral("HTTP://LocalHost:8080/"), &error));
    QCOMPARE(hosts.base(yz::Service::Vendor), QStringLiteral("http://localhost:8080"));
    QVERIFY(hosts.setBase(QStringLiteral("whois"), QStringLiteral("https://[::1]"), &error));
    QCOMPARE(hosts.base(yz::Service::Whois), QStringLiteral("https://[::1]"));
    QVERIFY(!hosts.setBase(QStringLiteral("whois"), QStringLiteral("http://a.cn//"), &error));
    QVERIFY(!hosts.setBase(QStringLiteral("whois"), QStringLiteral("http://u@a.cn"), &error));
    QCOMPARE(hosts.base(yz::Service::Whois), QStringLiteral("https://[::1]"));
}

void TestCli::optionsAndGroups()
{
    // Default groups, chosen groups, "--" before a domain like an option.
    auto o = yz::cli::parseCliOptions({"a.com"}).options;
    QVERIFY(o.groups.common && o.groups.rank && o.groups.recent && o.groups.info && !o.groups.trend);
    o = yz::cli::parseCliOptions({"--rank", "--trend=/t", "a.com", "--", "--b"}).options;
    QVERIFY(!o.groups.common && o.groups.rank && !o.groups.info && o.groups.trend);
    QCOMPARE(o.trendDir, QStringLiteral("/t"));
    QCOMPARE(o.domains, (QStringList{"a.com", "--b"}));
}

void TestCli::hostNamesNormalised()
{
    // One form of a host name; what is not one says why.
    QString reason;
    for (const auto &[typed, expected] :
         {std::pair{"http://www.MySite-Blog.cn/", "www.mysite-blog.cn"},
          std::pair{"https://u:p@A.COM:8443/x?y#z", "a.com"}, std::pair{"example.com.", "example.com"},
          std::pair{" ftp://中文.CN ", "xn--fiq228c.cn"}, std::pair{"example.com\\path", "example.com"},
          std::pair{"Web+x.1-2://u@v@Ex.COM:/p", "ex.com"}, std::pair{"b.com#frag/x:1", "b.com"}}) {
        QCOMPARE(yz::normalizeHostName(QString::fromUtf8(typed), &reason),
                 std::optional(QString::fromLatin1(expected)));
    }
    for (const char *bad : {"bad_domain..com", "bad_domain.com", "-a.com", "localhost", "", "http:///", "a..b",
                            "a.com:port", "a b.com", "1a://b.com", "a.com:80\n/x"}) {
        reason.clear();
        QVERIFY2(!yz::normalizeHostName(QString::fromUtf8(bad), &reason), bad);
        QVERIFY2(!reason.isEmpty(), bad);
    }
    QVERIFY(!yz::normalizeHostName(QString(64, u'a') + QStringLiteral(".com"), &reason));
}

void TestCli::domainInputAndStoreOption()
{
    // Input: split at blanks and commas, each once, lines numbered; UTF-8 only.
    QString error;
    yz::cli::DomainInput input;
    yz::cli::addTextDomains(QStringLiteral("a.com, b.com\r\n# x\n\n b.com \nx_y.com"), &input);
    QCOMPARE(input.domains, (QStringList{"a.com", "b.com"}));
    QCOMPARE(input.rejected.size(), 1);
    QCOMPARE(input.rejected.first().line, 5);
    QCOMPARE(yz::cli::decodeInputFile("\xEF\xBB\xBF"
                                      "a.com\n",
                                      &error),
             std::optional(QStringLiteral("a.com\n")));
    QVERIFY(!yz::cli::decodeInputFile("a.com\n\xd6\xd0.com", &error));
    QVERIFY(error.contains(QStringLiteral("第 2 行")));
    // A bare --store names the default database, --store FILE a file.
    const QString fallback = QStringLiteral("--store=") + yz::defaultResultsFile();
    QCOMPARE(yz::cli::withDefaultStore({"a.com", "--store"}), (QStringList{"a.com", fallback}));
    QCOMPARE(yz::cli::withDefaultStore({"--store", "--csv"}), (QStringList{fallback, "--csv"}));
    QCOMPARE(yz::cli::withDefaultStore({"--store", "r.sqlite"}), (QStringList{"--store", "r.sqlite"}));
    QCOMPARE(yz::metricHeading(QStringLiteral("tb1/收录/Baidu")), QStringLiteral("收录/Baidu"));
    QCOMPARE(yz::metricHeading(QStringLiteral("dminfo3")), QStringLiteral("首次存档"));
}

QTEST_MAIN(TestCli)
#include "tst_cli.moc"
