/*
 * Publishes a preview server through an Avahi client and reads the computer's host name and IPv4
 * address. publish() creates the client; its state callback adds the service to an entry group,
 * and the group's callback tells whether the name was accepted, taken or failed. A collision picks
 * another name and adds the service again. Outcomes go through report(), which moves them to the
 * object's own thread and lets only the first through.
 */
#include "export/VTLPreviewAnnouncement.h"

#include "foundation/VTLLog.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QPointer>

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/thread-watch.h>

namespace {

const char kPreviewServiceType[] = "_quillmere-editor._tcp";
// A collision renames the service; a network full of namesakes must not keep it renaming forever.
const int kMaximumRenames = 16;

void ignoreClientState(AvahiClient*, AvahiClientState, void*) {}

} // namespace

struct VTLPreviewAnnouncement::Daemon
{
    VTLPreviewAnnouncement* owner = nullptr;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    char* serviceName = nullptr;
    int renames = 0;
    QList<QByteArray> txt;

    // The order matters: with the thread stopped first, no callback can run while the client is
    // freed, and the poll goes last because the client still has its watches in it.
    ~Daemon()
    {
        if (poll)
            avahi_threaded_poll_stop(poll);
        if (client)
            avahi_client_free(client);  // frees the entry group too
        if (poll)
            avahi_threaded_poll_free(poll);
        avahi_free(serviceName);
    }

    // On the daemon's thread (or in the client's creation on the main thread).
    void addService(AvahiClient* c)
    {
        // The client comes in as a parameter because avahi_client_new() can call back before it
        // returns, when the client field is still null.
        if (!group)
            group = avahi_entry_group_new(c, &Daemon::groupChanged, this);
        if (!group)
            return owner->report(false);
        // Starts as the host name and is then kept, so a name found by renaming survives a reset
        // of the group.
        if (!serviceName)
            serviceName = avahi_strdup(avahi_client_get_host_name(c));
        AvahiStringList* strings = nullptr;
        for (const QByteArray& entry : txt)
            strings = avahi_string_list_add_arbitrary(strings, reinterpret_cast<const uint8_t*>(entry.constData()),
                                                      size_t(entry.size()));
        int result = avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                          serviceName, kPreviewServiceType, nullptr, nullptr,
                                                          uint16_t(owner->m_port), strings);
        avahi_string_list_free(strings);
        // A clash with a service on this computer shows here at once; one with another computer
        // comes later through groupChanged(). The strings are already freed, as rename() calls
        // addService() again, which builds new ones.
        if (result == AVAHI_ERR_COLLISION)
            return rename(c);
        if (result >= 0)
            result = avahi_entry_group_commit(group);
        if (result < 0) {
            VTLLog(QStringLiteral("The preview could not be announced: %@"), QString::fromUtf8(avahi_strerror(result)));
            owner->report(false);
        }
    }

    void rename(AvahiClient* c)
    {
        // Up to 16 new names are tried; the 17th collision gives up and reports failure.
        if (++renames > kMaximumRenames)
            return owner->report(false);
        char* alternative = avahi_alternative_service_name(serviceName);
        avahi_free(serviceName);
        serviceName = alternative;
        if (group)
            avahi_entry_group_reset(group);
        addService(c);
    }

    static void clientChanged(AvahiClient* c, AvahiClientState state, void* userData)
    {
        auto* daemon = static_cast<Daemon*>(userData);
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            // Running again after a reset finds an empty group and fills it; a group that still
            // has its entry is left alone, so the service is not added twice.
            if (!daemon->group || avahi_entry_group_is_empty(daemon->group))
                daemon->addService(c);
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The host name is being registered or changed, so the entry is withdrawn until the
            // client runs again.
            if (daemon->group)
                avahi_entry_group_reset(daemon->group);
            break;
        case AVAHI_CLIENT_FAILURE:
            daemon->owner->report(false);
            break;
        case AVAHI_CLIENT_CONNECTING:
            break;
        }
    }

    static void groupChanged(AvahiEntryGroup* g, AvahiEntryGroupState state, void* userData)
    {
        auto* daemon = static_cast<Daemon*>(userData);
        // Avahi can call this before avahi_entry_group_new() has returned, so the field is set
        // here too.
        daemon->group = g;
        if (state == AVAHI_ENTRY_GROUP_ESTABLISHED)
            daemon->owner->report(true);
        else if (state == AVAHI_ENTRY_GROUP_COLLISION)
            daemon->rename(avahi_entry_group_get_client(g));
        else if (state == AVAHI_ENTRY_GROUP_FAILURE)
            daemon->owner->report(false);
    }
};

VTLPreviewAnnouncement::VTLPreviewAnnouncement(int port, const QString& path, const QString& name, QObject* parent)
    : QObject(parent), m_port(port), m_path(path), m_name(name)
{
}

// Defined here, where Daemon is complete, as unique_ptr needs that to delete it.
VTLPreviewAnnouncement::~VTLPreviewAnnouncement() = default;

QByteArray VTLPreviewAnnouncement::txtEntry(const QByteArray& key, const QString& value)
{
    // The key and "=" count towards the 255 bytes: "path" leaves 255 - 4 - 1 = 250 for the value.
    const int room = 255 - key.size() - 1;
    QByteArray bytes = value.toUtf8();
    if (bytes.size() > room) {
        // If a two-byte character fills bytes 249 and 250, byte 250 is a continuation byte, so the
        // cut moves back to 249 and the whole character goes.
        int cut = room;
        // Back to the first byte of the character that would be split.
        while (cut > 0 && (uchar(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        bytes.truncate(cut);
    }
    return key + '=' + bytes;
}

void VTLPreviewAnnouncement::publish()
{
    if (m_daemon || m_reported)
        return;
    m_daemon = std::make_unique<Daemon>();
    m_daemon->owner = this;
    if (!m_path.isEmpty())
        m_daemon->txt.append(txtEntry("path", m_path));
    if (!m_name.isEmpty())
        m_daemon->txt.append(txtEntry("name", m_name));
    m_daemon->poll = avahi_threaded_poll_new();
    int error = 0;
    // The poll's thread does not run yet, so the first state callback, and with it addService(),
    // can run inside this call on the caller's thread.
    if (m_daemon->poll)
        m_daemon->client = avahi_client_new(avahi_threaded_poll_get(m_daemon->poll), AvahiClientFlags(0),
                                            &Daemon::clientChanged, m_daemon.get(), &error);
    if (!m_daemon->client || avahi_threaded_poll_start(m_daemon->poll) < 0) {
        VTLLog(QStringLiteral("The preview cannot be announced: %@"), QString::fromUtf8(avahi_strerror(error)));
        report(false);
    }
}

void VTLPreviewAnnouncement::report(bool success)
{
    // From the daemon's thread: the destructor joins that thread before this object goes.
    QPointer<VTLPreviewAnnouncement> self(this);
    // Queued even from the same thread, so no signal is emitted from inside publish().
    QMetaObject::invokeMethod(
        this,
        [self, success] {
            if (!self || self->m_reported)
                return;
            self->m_reported = true;
            if (success)
                emit self->published();
            else
                emit self->failed();
        },
        Qt::QueuedConnection);
}

QString VTLPreviewLocalHostName()
{
    AvahiSimplePoll* poll = avahi_simple_poll_new();
    if (!poll)
        return {};
    QString name;
    int error = 0;
    // The poll is never run; the client exists just long enough to ask for the name, which is
    // copied before the client is freed.
    if (AvahiClient* client = avahi_client_new(avahi_simple_poll_get(poll), AvahiClientFlags(0), &ignoreClientState,
                                               nullptr, &error)) {
        if (const char* fqdn = avahi_client_get_host_name_fqdn(client))
            name = QString::fromUtf8(fqdn);
        avahi_client_free(client);
    }
    avahi_simple_poll_free(poll);
    return name.endsWith(QLatin1String(".local")) ? name : QString();
}

QString VTLPreviewLocalIPv4Address()
{
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address.toString();
    return {};
}
