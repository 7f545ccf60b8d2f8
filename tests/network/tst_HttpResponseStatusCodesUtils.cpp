#include "NetworkTestSupport.h"

#include <HttpResponseStatusCodesUtils.h>

#include <array>
#include <limits>

using namespace Qt::StringLiterals;
using namespace orv;
using Code = HttpResponseStatusCode;

constexpr int MOST = std::numeric_limits<int>::max();
constexpr int LEAST = std::numeric_limits<int>::min();

class tst_HttpResponseStatusCodesUtils : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesCodesInWords()
    {
        QCOMPARE(httpResponseStatusCodeName(Code::TooManyRequests), u"Too Many Requests"_s);
        QCOMPARE(httpResponseStatusCodeName(static_cast<Code>(418)), u""_s);
    }

    void makesErrorsOfStatuses_data()
    {
        const auto row =
            addColumns<int, QString, ErrorCode, QString>({"code", "message", "errorCode", "text"});
        const auto general = ErrorCode::Network;
        row("OK", 200, {}, general, u"HTTP connection error: OK."_s);
        row("error", 404, {}, general, u"HTTP connection error: NotFound."_s);
        row("session", 440, {}, ErrorCode::SessionTimedOut,
            u"Your session timed-out. Please log in again."_s);
        row("session, message", 440, u"expired"_s, ErrorCode::SessionTimedOut, u"expired"_s);
        row("one too large", 1000, {}, general, u"HTTP connection error: ."_s);
        row("negative", -1, {}, general, u"HTTP connection error: ."_s);
    }

    void makesErrorsOfStatuses()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        const auto status = static_cast<Code>(code);
        const auto error = forcedNetworkError(status, message);
        QTEST(error.errorCode(), "errorCode");
        QTEST(error.errorMessage(), "text");
        const int number = code < 0 || code > 999 ? 0 : code;
        QCOMPARE(error.errorDetails().toInt(), 2000 + number);
        QCOMPARE(static_cast<int>(httpResponseStatusCode(error)), number);
        QCOMPARE(networkError(status, message).hasError(), status != Code::OK);
        QVERIFY(!networkError(Code::Created, message).hasError());
    }

    void makesErrorsOfTransportFailures()
    {
        QVERIFY(!networkError(QNetworkReply::NoError, u"ignored"_s).hasError());
        const auto error = networkError(QNetworkReply::TimeoutError, {});
        QCOMPARE(error.errorCode(), ErrorCode::Network);
        QCOMPARE(error.errorMessage(), u"Network connection error: TimeoutError."_s);
        QCOMPARE(error.errorDetails().toInt(), 3004);
        QCOMPARE(networkUnknownError().errorMessage(), u"Unknown error"_s);
        QCOMPARE(networkUnknownError().errorDetails().toInt(), 65535);
    }

    void readsNumbersBack()
    {
        QCOMPARE(httpErrorCode(static_cast<Code>(MOST)), MOST);
        QCOMPARE(httpErrorCode(static_cast<Code>(LEAST)), LEAST + 2000);
        QCOMPARE(networkErrorCode(static_cast<QNetworkReply::NetworkError>(MOST)), MOST);
        const QList<std::array<int, 3>> reads{
            {1999, 200, 0}, {2999, 999, 0}, {3000, 200, 0}, {3004, 200, 4}, {MOST, 200, MOST - 3000}};
        for (const auto& [number, status, failure] : reads) {
            const auto error = Error(ErrorCode::Network).setErrorDetails(number);
            QCOMPARE(static_cast<int>(httpResponseStatusCode(error)), status);
            QCOMPARE(static_cast<int>(networkError(error)), failure);
        }
    }

    void checksReplies()
    {
        for (const int status : {0, 200, 201, 204, 404}) {
            FakeReply reply(status, QUrl(u"http://ann:secret@host/x"_s));
            ErrorWarningMessages messages{u"before "_s, {}};
            const bool succeeds = status == 200 || status == 201;
            QCOMPARE(checkHttpStatus(&reply, &messages).hasError(), !succeeds);
            QCOMPARE(checkHttpStatus(&reply, nullptr).hasError(), !succeeds);
            const auto text = u"before Unable to access QUrl(\"http://ann@host/x\") - "_s;
            QVERIFY(succeeds ? messages.errors == u"before "_s : messages.errors.startsWith(text));
            QCOMPARE(messages.errors.contains(u"NotFound"_s), status == 404);
        }
    }
};

QTEST_GUILESS_MAIN(tst_HttpResponseStatusCodesUtils)

#include "tst_HttpResponseStatusCodesUtils.moc"
