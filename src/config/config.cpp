/*
 * Holds the settings in memory and moves them to and from a text file of key=value lines. One
 * integer table and one text table serve every FaceConfig object, so a change made through one
 * object is seen through the others. Loading checks the whole file first, then splits it with
 * filterCfg and sends each entry to the table that already holds its key. Saving writes both
 * tables in their stored order.
 */
#include "config/config.h"

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

namespace {

// The rows do two jobs: their order becomes the line order of a saved file, and their keys decide
// what loadConfig accepts. A new integer setting therefore needs a row here to be loaded.
CfgTable<int> defaultIntTable() {
    return {
        {FACE_I_LANGUAGE, 0},           {FACE_I_USB_VID, 1133},
        {FACE_I_USB_PID, 49271},        {FACE_I_AUTO_OPEN, 0},
        {FACE_I_DEV_MODE, 0},           {FACE_I_BLUETOOTH_T_MODE, 0},
        {FACE_I_BLUETOOTH_TX_CH, 0},    {FACE_I_BLUETOOTH_TX_D_LEN, 37},
        {FACE_I_BLUETOOTH_TX_PLD, 0},   {FACE_I_BLUETOOTH_TX_PHY, 0},
        {FACE_I_BLUETOOTH_TX_POW, 0},   {FACE_I_BLUETOOTH_TX_PK_N, 1000},
        {FACE_I_BLUETOOTH_TX_CONT, 1},  {FACE_I_BLUETOOTH_RX_CH, 0},
        {FACE_I_BLUETOOTH_RX_PHY, 0},   {FACE_I_BLUETOOTH_RX_MODU, 0},
        {FACE_I_BLUETOOTH_RX_RSSI, 1},  {FACE_I_BLUETOOTH_RX_V_MD, 1},
        {FACE_I_BLUETOOTH_CAR_CH, 0},   {FACE_I_BLUETOOTH_CAR_POW, 0},
        {FACE_I_RF_24G_T_MODE, 0},      {FACE_I_RF_24G_CAR_CH, 0},
        {FACE_I_RF_24G_CAR_POW, 0},     {FACE_I_RF_24G_HOP_MIN_CH, 0},
        {FACE_I_RF_24G_HOP_MAX_CH, 78}, {FACE_I_RF_24G_HOP_POW, 0},
        {FACE_I_RF_24G_HOP_PHY, 0},     {FACE_I_RF_24G_HOP_TIME, 0},
        {FACE_I_RF_24G_RX_CH, 0},       {FACE_I_RF_24G_RX_PHY, 0},
        {FACE_I_RF_24G_RX_WAIT, 5},     {FACE_I_RF_24G_HOP_TX_COUNT, 0},
        {FACE_I_RF_24G_TX_CH, 0},       {FACE_I_RF_24G_TX_POW, 0},
        {FACE_I_RF_24G_TX_PHY, 0},      {FACE_I_RF_24G_TX_COUNT, 0},
        {FACE_I_RF_24G_TX_WAIT, 10},    {FACE_I_RF_24G_RX_OBJ, 1000},
        {FACE_I_RF_24G_RX_V_MD, 1},
    };
}

CfgTable<QString> defaultStrTable() {
    return {
        {FACE_S_USB_FILTER, QStringLiteral("&MI_02")},
        {FACE_S_USB_DEV, QString()},
    };
}

// The two process-wide tables, filled with the defaults on first use.
CfgTable<int>& intTable() {
    static CfgTable<int> table = defaultIntTable();
    return table;
}

CfgTable<QString>& strTable() {
    static CfgTable<QString> table = defaultStrTable();
    return table;
}

// Scans from the front and matches the key exactly, including case. The pointer leads into the
// table itself, so it must not be kept across a store() that appends, because the vector may move
// its entries.
template <typename T>
const T* find(const CfgTable<T>& table, const QString& key) {
    for (const auto& entry : table) {
        if (entry.first == key) {
            return &entry.second;
        }
    }
    return nullptr;
}

// Overwriting in place keeps a known key at its position in the file; an unknown key goes to the
// end and is saved from then on.
template <typename T>
void store(CfgTable<T>& table, const QString& key, const T& value) {
    for (auto& entry : table) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    table.emplace_back(key, value);
}

// Strips spaces only, so a tab next to the equals sign stays in the text. Text made of two spaces
// ends with begin and end both at 2 and gives an empty string.
QString stripBlanks(const QString& text) {
    int begin = 0;
    int end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' ')) {
        ++begin;
    }
    while (end > begin && text.at(end - 1) == QLatin1Char(' ')) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// The length is compared in UTF-8 bytes, not characters, because that is what write() counts; its
// -1 on failure never matches.
bool writeLine(QFile& file, const QString& key, const QString& value) {
    const QByteArray line = (key + QLatin1Char('=') + value + QLatin1Char('\n')).toUtf8();
    return file.write(line) == line.size();
}

constexpr char UTF8_BOM[] = "\xEF\xBB\xBF";

}  // namespace

// For " USB_VID = 1133 " the trimmed line has its equals sign at index 8, giving "USB_VID" and
// "1133". Only the first equals sign splits, so "A=b=c" gives "A" and "b=c".
std::optional<std::pair<QString, QString>> filterCfg(const QString& line) {
    const QString trimmed = line.trimmed();
    const int equals = trimmed.indexOf(QLatin1Char('='));
    if (equals <= 0) {
        return std::nullopt;
    }
    const QString key = stripBlanks(trimmed.left(equals));
    if (key.isEmpty()) {
        return std::nullopt;
    }
    return std::make_pair(key, stripBlanks(trimmed.mid(equals + 1)));
}

// An empty result means the key is unknown, which keeps it distinct from a stored 0.
std::optional<int> FaceConfig::getIntCfg(const QString& key) const {
    const int* value = find(intTable(), key);
    return value ? std::optional<int>(*value) : std::nullopt;
}

void FaceConfig::setIntCfg(const QString& key, int value) {
    store(intTable(), key, value);
}

// " 1133 " stores 1133, while "0x10", "12a" or an empty text leaves the earlier value in force.
void FaceConfig::setIntStrCfg(const QString& key, const QString& str_value) {
    bool ok = false;
    // Numbers that do not fit 32 bits are refused like any other invalid text.
    const int value = str_value.trimmed().toInt(&ok, 10);
    if (ok) {
        setIntCfg(key, value);
    }
}

std::optional<QString> FaceConfig::getStrCfg(const QString& key) const {
    const QString* value = find(strTable(), key);
    return value ? std::optional<QString>(*value) : std::nullopt;
}

void FaceConfig::setStrCfg(const QString& key, const QString& value) {
    store(strTable(), key, value);
}

bool FaceConfig::saveIntCfgToFile(QFile& file, const CfgTable<int>& table) const {
    for (const auto& [key, value] : table) {
        if (!writeLine(file, key, QString::number(value))) {
            return false;
        }
    }
    return true;
}

bool FaceConfig::saveStrCfgToFile(QFile& file, const CfgTable<QString>& table) const {
    for (const auto& [key, value] : table) {
        if (!writeLine(file, key, value)) {
            return false;
        }
    }
    return true;
}

bool FaceConfig::saveConfig(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    // Line errors are absorbed by the table writers; only open and close decide the result.
    saveIntCfgToFile(file, intTable());
    saveStrCfgToFile(file, strTable());
    // QFile buffers its writes, so a full disk may show only when the buffer is emptied; the
    // result is kept here because it is needed after close().
    const bool flushed = file.flush();
    file.close();
    return flushed && file.error() == QFileDevice::NoError;
}

bool FaceConfig::loadConfig(const QString& path) {
    if (!QFileInfo(path).isFile()) {
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QByteArray data = file.readAll();
    // readAll() also returns an empty array for an empty file, so only the error state tells a
    // failed read apart. An empty file loads successfully and changes nothing.
    if (file.error() != QFileDevice::NoError) {
        return false;
    }
    // An editor may have put a byte-order mark in front; dropping it keeps the first setting.
    if (data.startsWith(UTF8_BOM)) {
        data.remove(0, 3);
    }
    QTextCodec::ConverterState state;
    QString text = QTextCodec::codecForName("UTF-8")->toUnicode(data.constData(), data.size(), &state);
    // The second count catches a file that ends in the middle of a multi-byte character. No table
    // has been touched yet, so refusing here leaves the settings as they were.
    if (state.invalidChars > 0 || state.remainingChars > 0) {
        return false;
    }
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const auto entry = filterCfg(line);
        if (!entry) {
            continue;
        }
        const auto& [key, value] = *entry;
        // Unknown keys are dropped. When a key is repeated, the last valid line wins: USB_VID=1
        // followed by USB_VID=2 leaves 2.
        if (find(intTable(), key)) {
            setIntStrCfg(key, value);
        } else if (find(strTable(), key)) {
            setStrCfg(key, value);
        }
    }
    return true;
}

// Reads a separate copy of the defaults, so BLUETOOTH_TX_D_LEN still gives 37 here after setIntCfg
// has changed the live value.
std::optional<int> FaceConfig::getDefaultIntCfg(const QString& key) {
    static const CfgTable<int> defaults = defaultIntTable();
    const int* value = find(defaults, key);
    return value ? std::optional<int>(*value) : std::nullopt;
}

// Replaces the whole contents, so keys added at run time disappear and the default order returns,
// for every FaceConfig object at once.
void FaceConfig::resetToDefaults() {
    intTable() = defaultIntTable();
    strTable() = defaultStrTable();
}
