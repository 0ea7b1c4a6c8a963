#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>

// The 24 fields of one status reply line, in the order the server sends them. Every field is text; a field the
// line does not reach is empty. Type_, Crypted, Online and Idle hold their translated texts after parsing.
struct TStatus
{
    QString TID;
    QString Type_;
    QString Id;
    QString Label_;
    QString AU;
    QString Crypted;
    QString Address;
    QString Port;
    QString Protocol;
    QString LoginDate;
    QString LoginTime;
    QString Online;
    QString CAID_SRVID;
    QString Channel;
    QString Idle;
    QString con;
    QString cwfound;
    QString cwnot;
    QString cwcache;
    QString cwignored;
    QString cwtout;
    QString emmok;
    QString emmnok;
    QString lrt;
};

// The 24 fields of a status line as parts of Line, before any translation (see ParseStatusLine).
std::array<QStringView, 24> CutStatusLine(QStringView Line);

// Cuts one status line into its record: everything up to and including the first "]" is dropped (the rest is not
// stripped, so blanks in front of the thread id stay), then 24 fields are taken with ExtractToken and "|".
// Type_ and Crypted are translated from their first character, Online and Idle turned into durations when they
// are whole numbers that fit 32 bits. Never fails; any text gives a record.
TStatus ParseStatusLine(const QString &Line);

// The word for a thread-kind letter (first character of Letter, case-sensitive): c client, h host, l logger,
// m monitor, p proxy, r reader, s server; any other character itself; empty for an empty text.
QString StatusTypeName(QStringView Letter);

// "yes" for a first character "1", "no" for "0", empty otherwise.
QString CryptedToText(QStringView Letter);

// Online and Idle as shown: the duration of a whole number of seconds that fits 32 bits, any other text as sent.
QString StatusDurationText(QStringView Text);

// "hh:mm:ss", or "<d>d hh:mm:ss" from one day on; 0 and negative numbers give "00:00:00".
QString SecondsToDuration(int Seconds);

// The 17 column titles of the status table, left to right (the first is "Thread ID").
QStringList StatusColumnTitles();

// The 17 cell texts of one table row for a parsed line, in column order (ECM and EMM as "%s (%s)").
QStringList StatusRowTexts(const TStatus &Status);
