#pragma once
// Runs drf_dump.py (h5py) on a channel directory and hands back what it saw as JSON.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline QJsonObject DumpChannel(const std::string& channel, const std::vector<double>& carriers = {}) {
  QStringList arguments{QStringLiteral(QM_DRF_DUMP), QString::fromStdString(channel)};
  if (!carriers.empty()) {
    QStringList values;
    for (double f : carriers) values << QString::number(f, 'g', 17);
    arguments << QStringLiteral("--carriers") << values.join(',');
  }
  QProcess python;
  python.start(QStringLiteral(QM_PYTHON), arguments);
  const bool finished = python.waitForFinished(60000);
  const QByteArray output = python.readAllStandardOutput();
  EXPECT_TRUE(finished && python.exitCode() == 0) << python.readAllStandardError().toStdString();
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(output, &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << output.left(400).toStdString();
  return document.object();
}

// [kind, value] pairs as the dump writes attributes and metadata fields.
inline QString KindOf(const QJsonObject& object, const char* name) { return object[name].toArray()[0].toString(); }
inline QJsonValue ValueOf(const QJsonObject& object, const char* name) { return object[name].toArray()[1]; }
