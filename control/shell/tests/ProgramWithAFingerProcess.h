#pragma once
// The program with a finger (ka7_program_with_a_finger) as a process of its
// own on the offscreen platform: started, and stopped where its taps lead
// (it stops itself there, as at a debugger's breakpoint).
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <csignal>
#include <sys/types.h>

#include "LogsOfTheHome.h"
#include "Process.h"
#include "WaitFor.h"

// Starts the program with a finger with `arguments`, and "/Unlimited".
inline void StartWithAFinger(QProcess& program, const QStringList& arguments) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  program.setProcessEnvironment(env);
  program.setProgram(QStringLiteral(KA7_PROGRAM_WITH_A_FINGER_EXE));
  program.setArguments(arguments + QStringList{QStringLiteral("/Unlimited")});
  program.start();
}

// Starts the program with a finger and waits up to `boundMs` until it has
// stopped itself in its walk; `*pid` is its process. A program that ends or
// runs on instead is killed, and the test fails with what it said and its log.
inline void StartStoppedInItsWalk(QProcess& program, const QStringList& arguments, int boundMs, pid_t* pid) {
  StartWithAFinger(program, arguments);
  ASSERT_TRUE(program.waitForStarted(10000));
  *pid = static_cast<pid_t>(program.processId());
  const bool stopped = WaitFor(boundMs, [&] {
    return program.state() == QProcess::NotRunning || ka7::platform::ProcessStopped(*pid);
  });
  const QString said = QString::fromLocal8Bit(program.readAllStandardOutput());
  if (!stopped || program.state() != QProcess::Running) {
    program.kill();
    program.waitForFinished(boundMs);
    FAIL() << "the program did not stop in its walk; it said: " << said.toStdString() << "\n"
           << ProgramLogsOfTheHome().right(3000).toStdString();
  }
}

// Ends the stopped program with `signal` (continued after any but SIGKILL,
// so that it can act on it); whether it ended within `boundMs`. One that did
// not is killed.
inline bool EndTheStoppedProgram(QProcess& program, pid_t pid, int signal, int boundMs) {
  ::kill(pid, signal);
  if (signal != SIGKILL) ::kill(pid, SIGCONT);
  const bool ended = program.waitForFinished(boundMs);
  if (!ended) {
    program.kill();
    program.waitForFinished(boundMs);
  }
  return ended;
}
