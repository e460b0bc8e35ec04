#pragma once
// Figures about a running process from /proc, and the statistics the tables use.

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
double median(QVector<double> values);
// p in 0..100, nearest rank.
double percentile(QVector<double> values, double p);
