#pragma once

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

// Points HOME (and the XDG folders) at a fresh temporary folder while it lives, so that tests never touch
// the real configuration; restores the old values afterwards.
class TTempHome
{
public:
    TTempHome()
        : FOldHome(qgetenv("HOME")), FOldConfig(qgetenv("XDG_CONFIG_HOME")), FOldDirs(qgetenv("XDG_CONFIG_DIRS"))
    {
        qputenv("HOME", FDir.path().toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_CONFIG_DIRS");
    }
    ~TTempHome()
    {
        qputenv("HOME", FOldHome);
        Restore("XDG_CONFIG_HOME", FOldConfig);
        Restore("XDG_CONFIG_DIRS", FOldDirs);
    }
    TTempHome(const TTempHome &) = delete;
    TTempHome &operator=(const TTempHome &) = delete;

    QString Path() const { return FDir.path(); }
    // The configuration folder below this HOME, with a trailing "/".
    QString ConfigDir() const { return FDir.path() + QStringLiteral("/.Karvel/Sentrel/"); }

private:
    static void Restore(const char *name, const QByteArray &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QTemporaryDir FDir;
    QByteArray FOldHome;
    QByteArray FOldConfig;
    QByteArray FOldDirs;
};
