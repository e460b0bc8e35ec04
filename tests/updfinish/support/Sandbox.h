#pragma once
// A temporary tree with the extraction root three levels down, so that any
// path climbing out of the root lands where the tree listing sees it:
//   outer/victim.txt, outer/middle/target/, outer/middle/app/ (the root).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace updtest {

class Sandbox
{
public:
    Sandbox();

    bool isValid() const;
    QString root() const;
    QString rootPath(const QString& relative) const;
    QString outsidePath(const QString& relative) const;

    // Every file, folder and link of the whole tree, one line each, sorted:
    // "d outer/middle/app", "f outer/victim.txt", "l outer/middle/app/x -> target".
    QStringList listing() const;
    // The listing lines outside the root, and what they were when the
    // sandbox was made.
    QStringList outsideRoot() const;
    const QStringList& outsideRootAtStart() const { return m_outsideAtStart; }
    // Temporary files a writer left behind below the root.
    QStringList leftovers() const;

private:
    QTemporaryDir m_dir;
    QStringList m_outsideAtStart;
};

QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& data);

} // namespace updtest
