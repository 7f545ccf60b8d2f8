#include "NetworkTestSupport.h"

#include <FileDownloadTask.h>
#include <NetworkQueue.h>

#include <QHttpMultiPart>
#include <QMetaEnum>
#include <QTimer>

#include <typeinfo>

using namespace Qt::StringLiterals;
using namespace orv;

namespace {

/// What becomes of a task that is to send when the default manager is gone, with its application object.
struct TaskWithoutManager
{
    TaskWithoutManager(int& argc, char** argv)
    {
        {
            const QCoreApplication application(argc, argv);
            NetworkTask::defaultNetworkAccessManager();
        }
        const LogCatcher log("orv.network.warning=true");
        TestAuthenticator authenticator;
        authenticator.onAuthenticationRequired();
        TestTask task(u"http://127.0.0.1:1/"_s, NetworkRequest::Method::Post);
        task.multiPartFactory = [this] {
            ++forms;
            return nullptr;
        };
        task.setAuthenticator(&authenticator);
        task.exec();
        authenticator.succeed("token"); // sends at once: without an application there are no events
        lines = log.lines;
        isWaiting = task.isRunning() && !task.isPaused() && !task.networkReply();
        task.cancel();
        isCanceled = task.log() == "started canceled finished"_L1;
    }

    QStringList lines;
    int forms = 0;
    bool isWaiting = false;
    bool isCanceled = false;
};

std::optional<TaskWithoutManager> taskWithoutManager;

} // namespace

class tst_NetworkTask : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void declaresMembersInOrder()
    {
        QCOMPARE(methodsOf(NetworkTask::staticMetaObject),
                 (QStringList{u"signal readyRead() const"_s, u"signal retried() const"_s,
                              u"signal aboutToRetry()"_s, u"slot read(qlonglong)"_s, u"slot read()"_s,
                              u"slot exec()"_s, u"slot cancel()"_s}));
        QCOMPARE(methodsOf(AbstractAuthenticator::staticMetaObject),
                 (QStringList{u"signal authenticating()"_s, u"signal authenticated()"_s,
                              u"signal error(orv::AbstractAuthenticator::Error)"_s,
                              u"slot onAuthenticationRequired()"_s, u"slot cancel()"_s}));
        QCOMPARE(AbstractAuthenticator::staticMetaObject.enumeratorCount(), 0);
        const auto policy = QMetaEnum::fromType<NetworkTask::ErrorPolicy>();
        QCOMPARE(NetworkTask::staticMetaObject.enumeratorCount(), 1);
        QCOMPARE(policy.keyCount(), 3);
        QCOMPARE(policy.keyToValue("FinishWithSuccess"), 2);
        for (const auto* meta : {&FileDownloadTask::staticMetaObject, &NetworkQueue::staticMetaObject})
            QCOMPARE(methodsOf(*meta), QStringList());
        QCOMPARE(NetworkTask::staticMetaObject.superClass(), &Task::staticMetaObject);
        QCOMPARE(FileDownloadTask::staticMetaObject.superClass(), &NetworkTask::staticMetaObject);
        QCOMPARE(NetworkQueue::staticMetaObject.superClass(), &TasksQueue::staticMetaObject);
    }

    void startsWithItsDefaults()
    {
        const NetworkTask task(u"http://host/"_s, NetworkTask::Priority::High);
        QCOMPARE(task.timeout().count(), 300000);
        QCOMPARE(task.findChild<QTimer*>()->interval(), 300000);
        QCOMPARE(task.httpResponseStatusCode(), HttpResponseStatusCode::Unknown);
        QVERIFY(!task.hasOverriddenUserAgent() && !task.requiresAuthentication());
        QVERIFY(!task.networkAccessManager() && !task.networkReply());
        QVERIFY(task.requestAttributes().isEmpty() && task.data().isEmpty());
    }

    void queuesByTheConstructorsPriority()
    {
        NetworkTask low(u"http://host/"_s, NetworkTask::Low);
        NetworkTask normal;
        NetworkTask high(normal.request(), NetworkTask::High);
        NetworkQueue queue;
        QList<Task*> started;
        connect(&queue, &NetworkQueue::taskStarted, this, [&](Task* task) {
            started.append(task);
            task->cancel();
        });
        for (auto* task : {&low, &normal, &high})
            queue.append(task);
        QTRY_COMPARE(started, (QList<Task*>{&high, &normal, &low}));
    }

    void changesOnlyWhatIsSet()
    {
        TestTask task;
        task.change([](NetworkRequest& request) {
            request.postData = "data";
            request.rawHeaders.insert("X", "y");
        });
        task.setRequest(u"http://host/"_s, "text/plain", NetworkRequest::Method::Put, true);
        QCOMPARE(task.request().postData, "data"_ba);
        QCOMPARE(task.request().rawHeaders.size(), 1);
        QVERIFY(task.request().streaming);

        task.setHttpResponseStatusCode(HttpResponseStatusCode::NotFound);
        task.setHttpResponseStatusCodeNumber(418);
        QCOMPARE(task.httpResponseStatusCode(), HttpResponseStatusCode::NotFound);

        TestAuthenticator authenticator;
        task.setAuthenticator(&authenticator);
        task.setAuthenticator(nullptr);
        QVERIFY(task.requiresAuthentication() && !task.authenticator());

        task.setRequestAttribute(QNetworkRequest::User, 1);
        task.setRequestAttributes({{QNetworkRequest::UserMax, 2}});
        QCOMPARE(task.requestAttributes(),
                 (decltype(task.requestAttributes()){{QNetworkRequest::UserMax, 2}}));
    }

    void replacesTheConnectionToTheReply()
    {
        TestTask task;
        FakeReply reply(200);
        int completions = 0;
        const auto complete = [&] { ++completions; };
        task.setNetworkConnection(connect(&reply, &QNetworkReply::finished, this, complete));
        task.findChild<QTimer*>()->start();
        task.setNetworkConnection(connect(&reply, &QNetworkReply::finished, this, complete));
        QVERIFY(!task.findChild<QTimer*>()->isActive());
        Q_EMIT reply.finished();
        QCOMPARE(completions, 1);
    }

    void sendsNothingWithoutAManager()
    {
        QCOMPARE(taskWithoutManager->lines,
                 QStringList{u"1|orv.network|The network access manager is null"_s});
        QVERIFY(taskWithoutManager->isWaiting);
        QCOMPARE(taskWithoutManager->forms, 0);
        QVERIFY(taskWithoutManager->isCanceled);
    }

    void printsItselfMasked()
    {
        TestTask task(u"http://user:secret@host/"_s, NetworkRequest::Method::Put);
        task.change([](NetworkRequest& request) {
            request.postData = "secret";
            request.setMaskingFunction([](const QByteArray&) { return "***"_ba; });
        });
        task.setData("received");
        task.setNetworkResponseError(QNetworkReply::ContentNotFoundError);
        task.setNetworkResponseErrorMessage(u"not found"_s);
        task.setHttpResponseStatusCode(HttpResponseStatusCode::NotFound);
        task.setHttpResponseStatusCodeNumber(418);
        QString text;
        QDebug(&text) << task;
        QCOMPARE(text, QLatin1String(typeid(TestTask).name()) +
                           u"(\n  request=struct orv::NetworkRequest(url=\"http://user@host/\" "
                           u"postDataContentType=\"\" postData=\"***\" "
                           u"acceptedContentTypes=\"application/json\" method=Method::Put)"
                           u"\n  dataReceived=\"received\""
                           u" networkResponseError=QNetworkReply::ContentNotFoundError"
                           u" networkResponseErrorMessage=\"not found\""
                           u" httpResponseStatusCode=orv::ORV_QEnumsHttpResponseStatusCodesUtils::"
                           u"HttpResponseStatusCode::NotFound"
                           u" httpResponseStatusCodeNumber=418)"_s);
    }

    void sharesOneDefaultManagerAndForgetsADestroyedOne()
    {
        auto* shared = NetworkTask::defaultNetworkAccessManager();
        QCOMPARE(NetworkTask::defaultNetworkAccessManager(), shared);
        QCOMPARE(shared->parent(), QCoreApplication::instance());
        QCOMPARE(shared->sslMode(), SslIgnorantNetworkAccessManager::SslMode::Verify);
        NetworkTask task;
        auto manager = std::make_unique<SslIgnorantNetworkAccessManager>();
        task.setNetworkAccessManager(manager.get());
        manager.reset();
        QVERIFY(!task.networkAccessManager());
    }

    void dropsTheFirstBytesOfItsData()
    {
        TestTask task;
        QCOMPARE(task.chopFirstBytes(0), -1); // absent
        task.setData({});
        QCOMPARE(task.chopFirstBytes(0), -1); // present but empty
        task.setData("abcdef");
        QCOMPARE(task.chopFirstBytes(7), -1);
        const auto held = task.data();
        QCOMPARE(task.chopFirstBytes(2), 4);
        QCOMPARE(task.data(), "cdef"_ba);
        // Not copied, although the test holds a copy. QCOMPARE would compare the texts, not the pointers.
        QVERIFY(task.data().constData() == held.constData() + 2);
        QCOMPARE(held, "abcdef"_ba);
        QCOMPARE(task.chopFirstBytes(4), 0);
        QVERIFY(task.data().isEmpty() && !task.data().isNull());
        QCOMPARE(task.chopFirstBytes(0), -1);
        task.clearData();
        QVERIFY(task.data().isNull());
    }
};

int main(int argc, char** argv)
{
    taskWithoutManager.emplace(argc, argv);
    QCoreApplication application(argc, argv);
    tst_NetworkTask test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_NetworkTask.moc"
