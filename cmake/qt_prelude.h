#pragma once
// The Qt headers most of the program's Qt code includes, precompiled for the
// targets that use ostrels_use_qt_prelude (and for the Qt tests): parsing
// them took most of each such file's compile. Files still include what they
// use; this is only a cache of the parse. Every header here is Qt Widgets or
// below, so any target that links Qt5::Widgets can use it.
#include <QApplication>
#include <QByteArray>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QObject>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QVector>
#include <QWidget>
