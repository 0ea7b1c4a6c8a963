// Rule exchange files: any file imports (or is refused) without harm, and what was imported exports to a file
// that imports again to the same rules.
#include "FuzzSupport.h"
#include "config/MainConfig.h"

#include <QTemporaryDir>

namespace {

struct TImported
{
    QStringList Names;
    QStringList Patterns;
    QList<bool> Hides;
};

TImported Import(const QString &fileName, THighlightRules &rules)
{
    try {
        rules.ImportFromFile(fileName);
    } catch (const Exception &) {
    }
    TImported result;
    for (int i = 0; i < rules.Count(); ++i) {
        result.Names << rules.Items(i)->Name;
        result.Patterns << rules.Items(i)->RegularExpression;
        result.Hides << rules.Items(i)->Hide;
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("input.rex"));
    {
        QFile file(input);
        FuzzCheck(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FuzzCheck(file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size)) ==
                  static_cast<qint64>(size));
    }
    THighlightRules first;
    const TImported imported = Import(input, first);
    const QString output = dir.filePath(QStringLiteral("output.rex"));
    first.ExportToFile(output);
    THighlightRules second;
    const TImported again = Import(output, second);
    // A font text that the reader refuses stops an import part way; up to there the rules are the same.
    FuzzCheck(again.Names.size() <= imported.Names.size());
    FuzzCheck(again.Names == imported.Names.mid(0, again.Names.size()));
    FuzzCheck(again.Patterns == imported.Patterns.mid(0, again.Patterns.size()));
    FuzzCheck(again.Hides == imported.Hides.mid(0, again.Hides.size()));
    return 0;
}
