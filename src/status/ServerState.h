#pragma once

#include "status/ServerDetails.h"
#include "status/ThreadRow.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <vector>

// The counts of one minute of a server's history (sums of the differences of the client rows' counters between
// polls; a counter that went down, a thread that restarted, counts from zero, never negatively).
struct TMinuteSample
{
    qint64 MinuteStart = 0; // ms since the epoch, the start of the minute
    qint64 Found = 0;
    qint64 NotFound = 0;
    qint64 Timeouts = 0;
    qint64 Cache = 0;
    qint64 EmmOk = 0;
    qint64 EmmNotOk = 0;
    // Response times of the minute's polls (the mean is ResponseSumMs / ResponseCount).
    qint64 ResponseSumMs = 0;
    int ResponseCount = 0;
};

// The sums of the client rows' counter differences of every status reply since the model began to follow a link
// (counted as the minutes are, but without the hour's bound): they only grow.
struct TCounterTotals
{
    qint64 Found = 0;
    qint64 NotFound = 0;
    qint64 Timeouts = 0;
    qint64 Cache = 0;
    qint64 EmmOk = 0;
    qint64 EmmNotOk = 0;
};

// A proxy's login as the status reply shows it.
enum class TProxyLogin
{
    Up,  // logged in
    Lost // never active since its (new) login: the server lost it
};

// What the program knows of one server, from its status, details and version replies. Plain data; the server
// model keeps one per link.
struct TServerState
{
    // A complete status reply came in this session.
    bool HasStatus = false;
    // ms since the epoch of the last complete status reply.
    qint64 StatusAt = 0;
    QString Version;
    QString System;
    int DebugLevel = -1;
    // Online seconds of the server thread at StatusAt (-1: unknown).
    qint64 UptimeSeconds = -1;
    // The rows of the last status reply, in the order sent, and its lines as received.
    std::vector<TThreadRow> Rows;
    QStringList RawReply;

    int ReadersOk = 0; // local readers with a card inserted
    int ReadersTotal = 0;
    int ProxiesUp = 0;
    int ProxiesTotal = 0;
    int ClientsActive = 0; // idle less than a minute
    int ClientsConnected = 0;

    // Counts over the last 60 s (client rows' counter differences).
    qint64 EcmFoundPerMinute = 0;
    qint64 EcmNotFoundPerMinute = 0;
    qint64 TimeoutsPerMinute = 0;
    qint64 CachePerMinute = 0;
    qint64 EmmOkPerMinute = 0;
    qint64 EmmNotOkPerMinute = 0;
    // Mean of the last ECM response times of the rows that answered ECMs in the last 60 s (-1: none).
    double AverageResponseMs = -1;

    // The counts since the model began to follow the link (all clients, every session).
    TCounterTotals Totals;

    // One sample per minute of the last hour, oldest first (at most 60; minutes without data are zero samples).
    std::deque<TMinuteSample> History;

    // The details replies by thread id (trimmed; the server thread is "0").
    std::map<QString, TThreadDetails> Details;

    // Login state of a proxy row.
    static TProxyLogin ProxyLogin(const TThreadRow &Row);
};
