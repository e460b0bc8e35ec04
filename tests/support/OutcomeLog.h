#pragma once
// Every outcome a request service announced, in order, as one line each:
// "signature <id> <path>[ <n> bytes][ ink]", "fingerprint <id> <path>",
// "failed <id> <reason>", "superseded <id>"; a path that is empty shows as "-".
// The signer's confirmations come in between as "confirmed <id>".

#include "RequestService.h"

#include <QStringList>

class OutcomeLog
{
public:
    explicit OutcomeLog(requests::RequestService& service)
    {
        using requests::RequestService;
        using requests::Result;
        using requests::Ticket;
        QObject::connect(&service, &RequestService::signatureSaved, [this](const Ticket& t, const Result& result) {
            m_lines << QStringLiteral("signature %1 %2").arg(t.id).arg(describe(result));
        });
        QObject::connect(&service, &RequestService::fingerprintWritten, [this](const Ticket& t, const Result& result) {
            m_lines << QStringLiteral("fingerprint %1 %2").arg(t.id).arg(describe(result));
        });
        QObject::connect(&service, &RequestService::requestFailed, [this](const Ticket& t, contract::Failure reason) {
            m_lines << QStringLiteral("failed %1 %2").arg(t.id).arg(contract::failureText(reason));
        });
        QObject::connect(&service, &RequestService::requestSuperseded,
                         [this](const Ticket& t) { m_lines << QStringLiteral("superseded %1").arg(t.id); });
        QObject::connect(&service, &RequestService::signatureConfirmed,
                         [this](const Ticket& t) { m_lines << QStringLiteral("confirmed %1").arg(t.id); });
    }
    QStringList lines() const { return m_lines; }

private:
    static QString describe(const requests::Result& result)
    {
        QString text = result.path.isEmpty() ? QStringLiteral("-") : result.path;
        if (!result.bytes.isEmpty())
            text += QStringLiteral(" %1 bytes").arg(result.bytes.size());
        if (!result.inkml.isEmpty())
            text += QStringLiteral(" ink");
        return text;
    }

    QStringList m_lines;
};
