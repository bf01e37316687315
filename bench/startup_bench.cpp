// Start to first frame: runs the app's start (first_frame_app --demo) and the empty-view
// baseline alternately, each until it prints "first frame", and reports the medians and their
// ratio.
//
//   startup_bench <first_frame_app> <empty_view> [runs]
// Prints: startup ours_ms=<x> base_ms=<x>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

double firstFrameMs(const QString& program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    QByteArray out;
    while (!out.contains("first frame")) {
        if (!p.waitForReadyRead(30000))
            throw std::runtime_error("no first frame from " + program.toStdString());
        out += p.readAllStandardOutput();
    }
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    if (!p.waitForFinished(30000))
        p.kill();
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: startup_bench <first_frame_app> <empty_view> [runs]\n");
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
    std::vector<double> ours, base;
    // One warm-up of each so both start from a warm file cache.
    firstFrameMs(QString::fromLocal8Bit(argv[1]), {QStringLiteral("--demo")});
    firstFrameMs(QString::fromLocal8Bit(argv[2]), {});
    for (int i = 0; i < runs; ++i) {
        ours.push_back(firstFrameMs(QString::fromLocal8Bit(argv[1]), {QStringLiteral("--demo")}));
        base.push_back(firstFrameMs(QString::fromLocal8Bit(argv[2]), {}));
    }
    std::printf("startup ours_ms=%.1f base_ms=%.1f\n", median(ours), median(base));
    return 0;
}
