#pragma once

#include <QString>

// The line database every record is also sent to. No password here: libpq reads it from its
// password file (~/.pgpass) or PGPASSWORD, so the tool never stores or logs one.
struct ServerOptions {
    bool enabled = false;
    QString host;
    int port = 5432;
    QString database;
    QString user;
};

// Where the records store keeps and sends its records.
struct StoreOptions {
    QString sqlite_path;
    ServerOptions server;
};
