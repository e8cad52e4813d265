#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QString>

namespace yz::server {

// Where the service keeps its data: a SQLite file or a PostgreSQL database.
struct DatabaseAddress {
    bool postgres = false;
    QString path; // SQLite file
    QString host, user, password, name; // PostgreSQL
    int port = 5432;

    // "postgresql://user[:password]@host[:port]/db" or a file path. Refuses,
    // with a message, an address it cannot use.
    static bool parse(const QString &text, DatabaseAddress *out, QString *error);
    // The address for a message: the file, or the server without the password.
    QString shown() const;
};

// Times are stored as ISO 8601 text in UTC with milliseconds, which sorts
// and compares alike on both databases.
QString storedTime(const QDateTime &time);

// One open connection with the schema created or brought up to date. The
// same statements run on both drivers; only the few lines of the schema that
// name a column type differ.
class Database {
public:
    explicit Database(DatabaseAddress address);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens the connection and migrates the schema. False with a message.
    bool open(QString *error);
    // Re-opens a connection that was lost (the database restarted).
    bool reconnect();
    // What the server last said outside a query on this thread (taken).
    static QString lastServerNotice();

    QSqlDatabase &db() { return m_db; }
    bool isPostgres() const { return m_address.postgres; }
    int schemaVersion();

    static constexpr int kSchemaVersion = 5;

private:
    bool migrate(QString *error);

    DatabaseAddress m_address;
    QString m_connectionName;
    QSqlDatabase m_db;
    QElapsedTimer m_lastReconnect;
    qint64 m_retryMs = 0; // wait before the next attempt to reconnect
};

} // namespace yz::server
