#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <benchmark/benchmark.h>

// The main function of a benchmark program: runs the benchmarks the command line names inside an application of
// type App (QCoreApplication, or QApplication for widgets, which then draws offscreen unless told otherwise).
template <typename App> int RunBenchmarks(int argc, char **argv, bool Offscreen = false)
{
    if (Offscreen && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
