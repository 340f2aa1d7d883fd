#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

// One HTTP/1.1 request head (request line and header fields), read strictly and within hard
// limits: whatever a browser sends passes, anything else is refused with the status to answer.
// Bodies are never read, so a request that announces one is refused too.
class RequestHead
{
public:
    // The request line, CR LF not counted; longer is refused with 414.
    static constexpr qsizetype LineLimit = 8 * 1024;
    // The whole head, the empty line that ends it included; longer is refused with 431.
    static constexpr qsizetype HeadLimit = 16 * 1024;
    // Header fields; more are refused with 431.
    static constexpr int FieldLimit = 100;

    // What the first bytes waiting on a connection hold.
    struct Scan
    {
        qsizetype length = 0; // of the whole head once it is there; 0 while more is needed
        int status = 0;       // a refusal already (414, 431, 400), whatever follows
        QString why;
    };
    static Scan scan(QByteArrayView bytes);

    // Reads a whole head as scan() measured it; status() tells whether it is acceptable.
    static RequestHead parse(QByteArrayView head);
    // A field value, or a part of one, without the blanks and tabs around it.
    static QByteArrayView trimmed(QByteArrayView text);

    // 0 for an acceptable request, else the status to refuse it with, and why.
    int status() const { return m_status; }
    QString why() const { return m_why; }

    QByteArray method() const { return m_method; }
    QByteArray target() const { return m_target; }
    // The target without its query, still percent-encoded ("/", "/main.js").
    QByteArray path() const;
    int minorVersion() const { return m_minor; }
    // The first value of a field (names in any case); empty when absent.
    QByteArray field(QByteArrayView name) const;
    int fieldCount(QByteArrayView name) const;
    // Every value of a field, in the order of the head (a list field may come in parts).
    QList<QByteArray> fieldValues(QByteArrayView name) const;
    // Whether a comma-separated field holds `token` (in any case), as "Connection: Upgrade".
    bool hasToken(QByteArrayView name, QByteArrayView token) const;
    // The connection stays open after the answer (HTTP/1.1 without "Connection: close").
    bool keepsAlive() const;
    bool asksForWebSocket() const { return hasToken("upgrade", "websocket"); }

private:
    void refuse(int status, const QString &why);
    bool readRequestLine(QByteArrayView line);
    bool readField(QByteArrayView line);
    void checkFields();

    int m_status = 0;
    QString m_why;
    QByteArray m_method;
    QByteArray m_target;
    int m_minor = 1;
    QList<QPair<QByteArray, QByteArray>> m_fields; // names in lower case
};
