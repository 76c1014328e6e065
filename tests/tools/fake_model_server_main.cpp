// The fake local model server as a program, for trying the app by hand:
//   fake_model_server [--port 11434] [--model NAME:SIZE]... [--empty] [--close]
// Listens on 127.0.0.1 only and prints one line per request it serves.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "support/fake_model_server.h"

using vigil::test::FakeModel;
using vigil::test::FakeModelServer;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fake local model server (loopback only)"));
    parser.addHelpOption();
    // The port defaults to 11434; it is read as an int and range-checked below.
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on."), QStringLiteral("port"),
                                  QStringLiteral("11434"));
    QCommandLineOption modelOption(QStringLiteral("model"), QStringLiteral("A loaded model, NAME:SIZE in bytes."),
                                   QStringLiteral("model"));
    QCommandLineOption emptyOption(QStringLiteral("empty"), QStringLiteral("Start with no model loaded."));
    QCommandLineOption closeOption(QStringLiteral("close"), QStringLiteral("Close the connection after each reply."));
    parser.addOptions({portOption, modelOption, emptyOption, closeOption});
    // process() deals with --help and with unknown options before any server exists.
    parser.process(app);

    FakeModelServer server;
    bool ok = false;
    const int port = parser.value(portOption).toInt(&ok);
    // The range is checked while still an int, so 70000 is refused instead of wrapping to 4464 in
    // the quint16 cast.
    if (!ok || port < 0 || port > 65535) {
        std::fprintf(stderr, "invalid port\n");
        return 2;
    }
    // --empty overrides any --model; with neither option, the two sample models are loaded.
    if (!parser.isSet(emptyOption)) {
        const QStringList models = parser.values(modelOption);
        if (models.isEmpty()) {
            server.addModel(FakeModelServer::sampleLlama());
            server.addModel(FakeModelServer::sampleDeepseek());
        }
        for (const QString& spec : models) {
            // The last colon splits name from size, so "llama3:8b:4000" gives name "llama3:8b" and
            // size 4000; with no colon, or one at index 0, the whole spec is the name and the size
            // is 0, as it is for a non-numeric size.
            const qsizetype colon = spec.lastIndexOf(QLatin1Char(':'));
            FakeModel m;
            m.name = colon > 0 ? spec.left(colon) : spec;
            m.size = colon > 0 ? spec.mid(colon + 1).toLongLong() : 0;
            // Each model given here expires five minutes after start-up.
            m.expiresAt = QDateTime::currentDateTimeUtc().addSecs(300);
            server.addModel(m);
        }
    }
    server.setCloseAfterReply(parser.isSet(closeOption));
    // A port that cannot be bound exits with 1, as against 2 for an invalid port.
    if (!server.start(static_cast<quint16>(port))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("listening on %s with %d model(s)\n", qPrintable(server.baseUrl().toString()),
                static_cast<int>(server.models().size()));
    std::fflush(stdout);

    // Report the requests as they arrive.
    int reported = 0;
    QTimer poll;
    // Every 100 ms the whole request list is fetched, and only entries past reported are printed,
    // so each request appears once, in arrival order.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto requests = server.requests();
        for (; reported < requests.size(); ++reported) {
            const auto& r = requests[reported];
            std::printf("%s %s %s\n", r.method.constData(), r.path.constData(), r.body.constData());
        }
        std::fflush(stdout);
    });
    poll.start(100);
    return app.exec();
}
