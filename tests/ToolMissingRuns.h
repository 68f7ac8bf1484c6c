#pragma once
// A check of a tool of the machine must not pass without checking: the tests
// of this very program that use the tool, run again where the tool cannot be
// found (PATH holds one empty folder), fail under CI naming the tool, and skip
// without CI, naming it too (NeedsTools.h).
#include <sys/prctl.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <vector>

#include "SkipStatus.h"

namespace ka7::testing {

// What went wrong, one line each; empty when every run ended as it should.
// `tests` is the number of tests `gtestFilter` names.
inline QString ToolMissingFaults(const QString& gtestFilter, const QString& tool, int tests) {
  // Each run takes a few seconds; the bound leaves room for a busy machine.
  constexpr int kRunBoundMs = 100000;
  QTemporaryDir scratch;
  if (!scratch.isValid() || !QDir().mkpath(scratch.filePath(QStringLiteral("bin"))))
    return QStringLiteral("no scratch folder");
  struct Run {
    QString ci;  // null: CI unset
    QString output;
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
  };
  std::vector<Run> runs;
  // Each run prints to a file of its own: no pipe of one fills while another is waited for.
  // Each spelling of CI is tried on the skip check itself
  // (tests/check_skip_by_status.sh); here two that mean CI, and none.
  for (const QString& ci : {QStringLiteral("true"), QStringLiteral("1"), QString()}) {
    Run& run = runs.emplace_back(Run{ci, scratch.filePath(QStringLiteral("run%1.txt").arg(runs.size()))});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), scratch.filePath(QStringLiteral("bin")));
    if (ci.isNull())
      environment.remove(QStringLiteral("CI"));
    else
      environment.insert(QStringLiteral("CI"), ci);
    run.process->setProcessEnvironment(environment);
    run.process->setProcessChannelMode(QProcess::MergedChannels);
    run.process->setStandardOutputFile(run.output);
    // The run ends with this process, also when this one is killed.
    run.process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    run.process->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + gtestFilter});
  }
  const QDeadlineTimer deadline(kRunBoundMs);
  const QString count = QStringLiteral("%1 test%2").arg(tests).arg(tests == 1 ? "" : "s");
  QStringList faults;
  for (Run& run : runs) {
    QProcess& process = *run.process;
    const bool ended = process.waitForFinished(int(deadline.remainingTime()));
    const bool notStarted = !ended && process.error() == QProcess::FailedToStart;
    if (!ended) {
      process.kill();
      process.waitForFinished(5000);
    }
    QFile printed(run.output);
    const QString out = printed.open(QIODevice::ReadOnly) ? QString::fromUtf8(printed.readAll()) : QString();
    const QString mode = run.ci.isNull() ? QStringLiteral("without CI") : QStringLiteral("with CI=") + run.ci;
    const qsizetype before = faults.size();
    const auto fault = [&](const QString& what) { faults << mode + QStringLiteral(": ") + what; };
    const bool underCi = !run.ci.isNull();
    if (notStarted) {
      fault(QStringLiteral("the run did not start: ") + process.errorString());
    } else if (!ended) {
      fault(QStringLiteral("the run still went on after %1 s (killed)").arg(kRunBoundMs / 1000));
    } else if (process.exitStatus() != QProcess::NormalExit) {
      fault(QStringLiteral("the run crashed"));
    } else if (underCi) {
      if (process.exitCode() == 0 || process.exitCode() == kKa7SkipStatus)
        fault(QStringLiteral("the run ended with %1, not a failure").arg(process.exitCode()));
      if (!out.contains(QStringLiteral("[  FAILED  ] ") + count)) fault(QStringLiteral("not all its tests failed"));
      if (out.contains(QStringLiteral("[  SKIPPED ]"))) fault(QStringLiteral("a test skipped"));
    } else {
      if (process.exitCode() != kKa7SkipStatus)
        fault(QStringLiteral("the run ended with %1, not the skip status").arg(process.exitCode()));
      if (!out.contains(QStringLiteral("[  SKIPPED ] ") + count)) fault(QStringLiteral("not all its tests skipped"));
      if (out.contains(QStringLiteral("[  FAILED  ]"))) fault(QStringLiteral("a test failed"));
    }
    if (ended && !out.contains(tool)) fault(QStringLiteral("nothing names ") + tool);
    if (faults.size() > before) faults << QStringLiteral("--- its output:\n") + out.right(4000);
  }
  return faults.join(QLatin1Char('\n'));
}

}  // namespace ka7::testing
