// The DNS-SD announcement of a preview server ("_quillmere-editor._tcp" in "local", named after the
// computer) through the Avahi daemon, and the computer's ".local" name as the daemon knows it.
// The daemon's answers arrive on a thread of the announcement's own; the outcome is reported once
// on the main thread. Without a daemon the announcement fails at once (reported, not fatal).
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class VTLPreviewAnnouncement : public QObject
{
    Q_OBJECT
public:
    // TXT entries: "path" and "name", each only when not empty; a value longer than an entry
    // allows is cut at a character boundary.
    VTLPreviewAnnouncement(int port, const QString& path, const QString& name, QObject* parent = nullptr);
    ~VTLPreviewAnnouncement() override;  // withdraws the announcement

    // Starts; the outcome comes as published() or failed(), once, on the main thread.
    void publish();

    // The TXT entry "key=value" in at most 255 bytes, the value cut at a UTF-8 character boundary.
    static QByteArray txtEntry(const QByteArray& key, const QString& value);

signals:
    void published();
    void failed();

private:
    struct Daemon;
    void report(bool success);
    int m_port;
    QString m_path;
    QString m_name;
    bool m_reported = false;
    std::unique_ptr<Daemon> m_daemon;
};

// The computer's ".local" host name from the daemon ("name.local"); empty without a daemon. Blocks
// for the daemon's answer: call it off the main thread.
QString VTLPreviewLocalHostName();
// The computer's first IPv4 address other than a loopback one; empty when there is none.
QString VTLPreviewLocalIPv4Address();
