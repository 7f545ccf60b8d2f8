#include "NetworkTestSupport.h"

#include <HttpResponseStatusCodesUtils.h>

#include <QMetaEnum>

#include <limits>

using namespace Qt::StringLiterals;
using namespace orv;
using Code = HttpResponseStatusCode;

class tst_HttpResponseStatusCodesUtils : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesCodesInWords()
    {
        const QMap<int, QString> names{
            {200, u"OK"_s}, {0, u"Unknown"_s}, {429, u"Too Many Requests"_s}, {418, u""_s}};
        for (auto name = names.begin(); name != names.end(); ++name)
            QCOMPARE(httpResponseStatusCodeName(static_cast<Code>(name.key())), *name);
    }

    void convertsStatusesToErrors_data()
    {
        addColumns<int, QString, int, QString, int>({"code", "message", "errorCode", "text", "number"});
        const auto row = [](int code, const char* message, int errorCode, const char* text, int number) {
            QTest::addRow("%d %s", code, message)
                << code << QString::fromLatin1(message) << errorCode << QString::fromLatin1(text) << number;
        };
        row(200, "", 24, "HTTP connection error: OK.", 2200);
        row(204, "", 24, "HTTP connection error: .", 2204);
        row(404, "", 24, "HTTP connection error: NotFound.", 2404);
        row(404, "gone", 24, "gone", 2404);
        row(440, "", 27, "Your session timed-out. Please log in again.", 2440);
        row(440, "expired", 27, "expired", 2440);
        row(999, "last", 24, "last", 2999);
        for (const int outOfRange :
             {1000, -1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()})
            row(outOfRange, "", 24, "HTTP connection error: .", 2000);
    }

    void convertsStatusesToErrors()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(int, number);
        const auto status = static_cast<Code>(code);
        const auto error = forcedNetworkError(status, message);
        QTEST(static_cast<int>(error.errorCode()), "errorCode");
        QTEST(error.errorMessage(), "text");
        QCOMPARE(error.errorDetails().toInt(), number);
        QCOMPARE(static_cast<int>(httpResponseStatusCode(error)), number - 2000);
        QCOMPARE(networkError(status, message).hasError(), status != Code::OK);
        QVERIFY(!networkError(Code::Created, message).hasError());
    }

    void keepsErrorNumbersInRange()
    {
        constexpr int most = std::numeric_limits<int>::max();
        constexpr int least = std::numeric_limits<int>::min();
        QCOMPARE(httpErrorCode(static_cast<Code>(most)), most);
        QCOMPARE(httpErrorCode(static_cast<Code>(least)), least + 2000);
        QCOMPARE(networkErrorCode(static_cast<QNetworkReply::NetworkError>(most)), most);
    }

    void convertsTransportErrorsToErrors()
    {
        QVERIFY(!networkError(QNetworkReply::NoError, u"ignored"_s).hasError());
        const auto error = networkError(QNetworkReply::TimeoutError, {});
        QCOMPARE(error.errorCode(), ErrorCode::Network);
        QCOMPARE(error.errorMessage(), u"Network connection error: TimeoutError."_s);
        QCOMPARE(error.errorDetails().toInt(), 3004);

        const auto unknown = networkUnknownError();
        QCOMPARE(unknown.errorCode(), ErrorCode::General);
        QCOMPARE(unknown.errorMessage(), u"Unknown error"_s);
        QCOMPARE(unknown.errorDetails().toInt(), 65535);
    }

    void convertsErrorNumbersBack_data()
    {
        addColumns<QVariant, int, int>({"details", "status", "transport"});
        const auto row = [](const QVariant& details, int status, int transport) {
            QTest::newRow(qPrintable(details.toString())) << details << status << transport;
        };
        row({}, 200, 0);
        row(1999, 200, 0);
        row(2000, 0, 0);
        row(2999, 999, 0);
        row(3000, 200, 0);
        row(3004, 200, 4);
        row(65535, 200, 62535);
        row(std::numeric_limits<int>::min(), 200, 0);
        row(std::numeric_limits<int>::max(), 200, std::numeric_limits<int>::max() - 3000);
    }

    void convertsErrorNumbersBack()
    {
        QFETCH(QVariant, details);
        const auto error = Error(ErrorCode::Network).setErrorDetails(details);
        QTEST(static_cast<int>(httpResponseStatusCode(error)), "status");
        QTEST(static_cast<int>(networkError(error)), "transport");
    }

    // Programs store these numbers, and compare them with their own.
    void keepsTheNumbersOfEnumerations()
    {
        const auto statuses = QMetaEnum::fromType<Code>();
        QStringList keys;
        for (int i = 0; i < statuses.keyCount(); ++i)
            keys.append(u"%1=%2"_s.arg(QLatin1String(statuses.key(i))).arg(statuses.value(i)));
        QCOMPARE(keys.join(u' '),
                 u"Unknown=0 OK=200 Created=201 TemporaryRedirect=307 BadRequest=400 Unauthorized=401 "
                 "Forbidden=403 NotFound=404 RequestTimeout=408 Locked=423 TooManyRequests=429 "
                 "LoginTimeout=440 InternalServerError=500"_s);

        const auto numbers = [](auto... values) { return QList<int>{static_cast<int>(values)...}; };
        using enum ErrorCode;
        QCOMPARE(numbers(None, General, InvalidArgument, FileAccess, Network, AuthenticationFailed,
                         SessionTimedOut, Canceled),
                 (QList<int>{0, 1, 2, 4, 24, 25, 27, 1000}));
        using State = AbstractAuthenticator::State;
        QCOMPARE(numbers(State::Idle, State::Authenticated, State::Authenticating, State::Failed),
                 (QList<int>{0, 1, 2, 3}));
        using LoginError = AbstractAuthenticator::Error;
        QCOMPARE(numbers(LoginError::Failed, LoginError::InvalidCredentials, LoginError::Canceled,
                         LoginError::TemporaryFailure),
                 (QList<int>{1, 2, 3, 6}));
        using Delay = Retriable::DelayPolicy;
        using SslMode = SslIgnorantNetworkAccessManager::SslMode;
        QCOMPARE(numbers(Delay::None, Delay::Linear, Delay::Exponential, SslMode::Ignore, SslMode::Verify),
                 (QList<int>{0, 1, 2, 0, 1}));
        using Policy = NetworkTask::ErrorPolicy;
        using Priority = NetworkTask::Priority;
        QCOMPARE(numbers(Policy::Ignore, Policy::FinishWithError, Policy::FinishWithSuccess, Priority::Low,
                         Priority::Normal, Priority::High),
                 (QList<int>{0, 1, 2, 0, 1, 2}));
    }

    void describesFailedReplies()
    {
        for (const int status : {200, 201, 204, 404, 0}) {
            FakeReply reply(status, QUrl(u"http://ann:secret@host/x"_s));
            ErrorWarningMessages messages{u"before "_s, {}};
            const auto error = checkHttpStatus(&reply, &messages);
            QCOMPARE(error.hasError(), status != 200 && status != 201);
            QCOMPARE(error.hasError(), checkHttpStatus(&reply, nullptr).hasError());
            if (!error.hasError()) {
                QCOMPARE(messages.errors, u"before "_s);
                continue;
            }
            QCOMPARE(error.errorCode(), ErrorCode::Network);
            QVERIFY(error.errorMessage().isEmpty() && !error.errorDetails().isValid());
            QVERIFY(messages.errors.startsWith(u"before Unable to access QUrl(\"http://ann@host/x\") - "_s));
            QVERIFY(messages.errors.contains(status == 404 ? u"NotFound"_s : u"(%1)"_s.arg(status)) ||
                    !status);
            QVERIFY(messages.warnings.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(tst_HttpResponseStatusCodesUtils)

#include "tst_HttpResponseStatusCodesUtils.moc"
