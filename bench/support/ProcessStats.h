#pragma once
// Figures about a running process from /proc, and the statistics the tables use.

#include <QStringList>
#include <QVector>

#include <sys/types.h>

// CLOCK_MONOTONIC in nanoseconds: the same clock in every process.
qint64 steadyNanoseconds();
// Time all threads of the process spent on a CPU, from the scheduler's
// statistics (nanoseconds; clock ticks are too coarse for an idle program).
qint64 threadCpuNanoseconds(pid_t pid);
// The same for the main thread alone (in a Qt program, the GUI thread).
qint64 mainThreadCpuNanoseconds(pid_t pid);
long residentKilobytes(pid_t pid);
// Times the process's threads left a CPU, by their own wait or by preemption:
// each one is a wake-up of some thread.
long long contextSwitches(pid_t pid);
// The mapped files of the process whose path holds any of these texts.
QStringList mappedFilesMatching(pid_t pid, const QStringList& texts);
double median(QVector<double> values);
// p in 0..100, nearest rank.
double percentile(QVector<double> values, double p);
