#pragma once

#include <QString>
#include <QStringView>

// What a thread of the server is, from the type letter of its status line.
enum class TThreadKind
{
    Server,  // s
    Reader,  // r: a local reader (a card in a slot)
    Proxy,   // p: a network reader
    Client,  // c
    Monitor, // m
    Http,    // h
    Other    // any other letter
};

// The state of a local reader's card: the last field of its status line less 10.
enum class TCardState
{
    Unknown = 0,
    NeedsInit = 1,
    Inserted = 2,
    Failure = 3,
    NoCard = 4,
    NotAReader = -1 // the row is not a local reader, or its last field is out of range
};

// One status reply line as values: the 24 fields with their numbers read. A field the line does not reach, or a
// number that does not read, gives the default below; Valid is false for a line without the 24 fields.
struct TThreadRow
{
    bool Valid = false;
    QString Tid; // thread id without the blanks it is padded with
    TThreadKind Kind = TThreadKind::Other;
    QChar KindLetter;
    int Number = 0;
    QString Label;
    int AU = 0;
    bool Crypted = false;
    QString Address;
    int Port = 0;
    QString Protocol;
    QString LoginDate; // " 16.12.26" trimmed: "16.12.26"
    QString LoginTime; // "06:29:15"
    qint64 OnlineSeconds = 0;
    QString CaidSrvid; // "CAID@PROVID:SRVID"
    QString Channel;
    qint64 IdleSeconds = 0;
    int Connection = 0; // 0 ok, 1 sleeping, 2 duplicate
    qint64 EcmFound = 0;
    qint64 EcmNotFound = 0;
    qint64 EcmCache = 0;
    qint64 EcmIgnored = 0;
    qint64 EcmTimeouts = 0;
    qint64 EmmOk = 0;
    qint64 EmmNotOk = 0;
    // The last field as sent: 10 + card state for a local reader, the last ECM response time in ms otherwise.
    qint64 Last = 0;

    // The card state of a local reader; NotAReader for the other kinds.
    TCardState CardState() const;
    // The last ECM response time in ms (-1 for a local reader or without one).
    qint64 ResponseMs() const;
    // The idle time is no time since an exchange but the clock itself (the thread was never active since its
    // login: the server counts from 1970). Seen on a proxy that lost its login.
    bool NeverActiveSinceLogin() const;
};

// Reads one status reply line ("[I-1001]75EC7694|p|1|constrdr|...").
TThreadRow ParseThreadRow(QStringView Line);
