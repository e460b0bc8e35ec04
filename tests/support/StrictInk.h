#pragma once
// An InkML reader that keeps to the archival rules, as a reader that never
// saw how the document was written: a trace's context comes only from
// <definitions>, through the trace's contextRef; the channels are that
// context's; each value must lie within its channel's declared range; a
// continued trace must name the one before it. Anything else is an error.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QXmlStreamReader>

struct StrictInk
{
    struct Channel
    {
        QString name;
        bool bounded = false;
        qint64 min = 0;
        qint64 max = 0;
    };
    struct Trace
    {
        QString id;
        QString type; // penDown or penUp
        QString continuation;
        QString priorRef;
        QVector<QVector<qint64>> points; // the values in the context's channel order
    };

    QString error;                     // empty: the document kept every rule
    QHash<QString, QString> inkSource; // its attributes
    QVector<Channel> channels;
    QVector<Trace> traces;
    QHash<QString, QString> annotations; // by type, the first of each
    QStringList gaps;                    // the sequenceGap annotations, in order
    QVector<int> gapBeforeTrace;         // for each gap, the index of the trace after it

    bool ok() const { return error.isEmpty(); }

    // The pen-down strokes, each continued trace joined to the one it continues.
    QVector<QVector<QVector<qint64>>> strokes() const
    {
        QVector<QVector<QVector<qint64>>> joined;
        for (const Trace& trace : traces) {
            if (trace.type != QLatin1String("penDown"))
                continue;
            if (trace.continuation == QLatin1String("middle") || trace.continuation == QLatin1String("end"))
                joined.last() += trace.points;
            else
                joined.append(trace.points);
        }
        return joined;
    }
    int channel(const QString& name) const
    {
        for (int i = 0; i < channels.size(); ++i)
            if (channels[i].name == name)
                return i;
        return -1;
    }
};

namespace strictink {

inline const QString kNamespace = QStringLiteral("http://www.w3.org/2003/InkML");

inline QString attribute(const QXmlStreamReader& reader, const char* name)
{
    return reader.attributes().value(QLatin1String(name)).toString();
}

// The definitions' contexts by id, with their channels and ink source.
struct Definitions
{
    QHash<QString, QVector<StrictInk::Channel>> contexts;
    QHash<QString, QHash<QString, QString>> sources;
};

inline void readDefinitions(QXmlStreamReader& reader, Definitions& definitions)
{
    QString context;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement() && reader.name() == QLatin1String("definitions"))
            return;
        if (!reader.isStartElement())
            continue;
        const auto name = reader.name();
        if (name == QLatin1String("context")) {
            context = attribute(reader, "xml:id");
            definitions.contexts[context];
        } else if (name == QLatin1String("inkSource")) {
            for (const auto& each : reader.attributes())
                definitions.sources[context][each.qualifiedName().toString()] = each.value().toString();
        } else if (name == QLatin1String("channel")) {
            StrictInk::Channel channel;
            channel.name = attribute(reader, "name");
            channel.bounded = reader.attributes().hasAttribute(QLatin1String("max"));
            channel.min = attribute(reader, "min").toLongLong();
            channel.max = attribute(reader, "max").toLongLong();
            definitions.contexts[context].append(channel);
        }
    }
}

inline QString readTrace(QXmlStreamReader& reader, const Definitions& definitions, StrictInk& ink)
{
    StrictInk::Trace trace;
    trace.id = attribute(reader, "xml:id");
    trace.type =
        reader.attributes().hasAttribute(QLatin1String("type")) ? attribute(reader, "type") : QStringLiteral("penDown");
    trace.continuation = attribute(reader, "continuation");
    trace.priorRef = attribute(reader, "priorRef");
    const QString contextRef = attribute(reader, "contextRef");
    if (!contextRef.startsWith(QLatin1Char('#')) || !definitions.contexts.contains(contextRef.mid(1)))
        return QStringLiteral("trace %1 names no context of the definitions").arg(trace.id);
    const QVector<StrictInk::Channel> channels = definitions.contexts[contextRef.mid(1)];
    ink.channels = channels;
    ink.inkSource = definitions.sources[contextRef.mid(1)];
    if (trace.type != QLatin1String("penDown") && trace.type != QLatin1String("penUp"))
        return QStringLiteral("trace %1 has the type %2").arg(trace.id, trace.type);
    if (!trace.continuation.isEmpty()) {
        const bool knownValue = QStringList{"begin", "middle", "end"}.contains(trace.continuation);
        const bool needsPrior = trace.continuation != QLatin1String("begin");
        const bool priorIsLast = !ink.traces.isEmpty() && trace.priorRef == QLatin1Char('#') + ink.traces.last().id
                                 && (ink.traces.last().continuation == QLatin1String("begin")
                                     || ink.traces.last().continuation == QLatin1String("middle"));
        if (!knownValue || (needsPrior && !priorIsLast))
            return QStringLiteral("trace %1 continues no trace before it").arg(trace.id);
    }
    for (const QString& point : reader.readElementText().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList values = point.simplified().split(QLatin1Char(' '));
        if (values.size() != channels.size())
            return QStringLiteral("trace %1: \"%2\" is not one value per channel").arg(trace.id, point.simplified());
        QVector<qint64> numbers;
        for (int i = 0; i < values.size(); ++i) {
            bool isNumber = false;
            const qint64 value = values[i].toLongLong(&isNumber);
            if (!isNumber || (channels[i].bounded && (value < channels[i].min || value > channels[i].max)))
                return QStringLiteral("trace %1: %2 = %3 outside %4..%5")
                    .arg(trace.id, channels[i].name, values[i])
                    .arg(channels[i].min)
                    .arg(channels[i].max);
            numbers.append(value);
        }
        trace.points.append(numbers);
    }
    ink.traces.append(trace);
    return QString();
}

} // namespace strictink

inline StrictInk readStrictInk(const QString& document)
{
    using namespace strictink;
    StrictInk ink;
    Definitions definitions;
    QXmlStreamReader reader(document);
    bool root = true;
    while (!reader.atEnd() && ink.error.isEmpty()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.namespaceUri() != kNamespace)
            ink.error = QStringLiteral("%1 is outside the InkML namespace").arg(reader.name().toString());
        else if (root && reader.name() != QLatin1String("ink"))
            ink.error = QStringLiteral("the root is no <ink>");
        root = false;
        const auto name = reader.name();
        if (name == QLatin1String("definitions"))
            readDefinitions(reader, definitions);
        else if (name == QLatin1String("trace"))
            ink.error = readTrace(reader, definitions, ink);
        else if (name == QLatin1String("annotation")) {
            const QString type = attribute(reader, "type");
            const QString text = reader.readElementText();
            if (!ink.annotations.contains(type))
                ink.annotations[type] = text;
            if (type == QLatin1String("sequenceGap")) {
                ink.gaps << text;
                ink.gapBeforeTrace << ink.traces.size();
            }
        }
    }
    if (ink.error.isEmpty() && reader.hasError())
        ink.error = reader.errorString();
    return ink;
}
