#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <vector>

// Setting keys. Every integer key is its constant without FACE_I_, except the hop-test
// count, whose key text keeps the prefix.
inline constexpr const char* FACE_I_LANGUAGE = "LANGUAGE";
inline constexpr const char* FACE_I_USB_VID = "USB_VID";
inline constexpr const char* FACE_I_USB_PID = "USB_PID";
inline constexpr const char* FACE_I_AUTO_OPEN = "AUTO_OPEN";
inline constexpr const char* FACE_I_DEV_MODE = "DEV_MODE";
inline constexpr const char* FACE_I_BLUETOOTH_T_MODE = "BLUETOOTH_T_MODE";
inline constexpr const char* FACE_I_BLUETOOTH_TX_CH = "BLUETOOTH_TX_CH";
inline constexpr const char* FACE_I_BLUETOOTH_TX_D_LEN = "BLUETOOTH_TX_D_LEN";
inline constexpr const char* FACE_I_BLUETOOTH_TX_PLD = "BLUETOOTH_TX_PLD";
inline constexpr const char* FACE_I_BLUETOOTH_TX_PHY = "BLUETOOTH_TX_PHY";
inline constexpr const char* FACE_I_BLUETOOTH_TX_POW = "BLUETOOTH_TX_POW";
inline constexpr const char* FACE_I_BLUETOOTH_TX_PK_N = "BLUETOOTH_TX_PK_N";
inline constexpr const char* FACE_I_BLUETOOTH_TX_CONT = "BLUETOOTH_TX_CONT";
inline constexpr const char* FACE_I_BLUETOOTH_RX_CH = "BLUETOOTH_RX_CH";
inline constexpr const char* FACE_I_BLUETOOTH_RX_PHY = "BLUETOOTH_RX_PHY";
inline constexpr const char* FACE_I_BLUETOOTH_RX_MODU = "BLUETOOTH_RX_MODU";
inline constexpr const char* FACE_I_BLUETOOTH_RX_RSSI = "BLUETOOTH_RX_RSSI";
inline constexpr const char* FACE_I_BLUETOOTH_RX_V_MD = "BLUETOOTH_RX_V_MD";
inline constexpr const char* FACE_I_BLUETOOTH_CAR_CH = "BLUETOOTH_CAR_CH";
inline constexpr const char* FACE_I_BLUETOOTH_CAR_POW = "BLUETOOTH_CAR_POW";
inline constexpr const char* FACE_I_RF_24G_T_MODE = "RF_24G_T_MODE";
inline constexpr const char* FACE_I_RF_24G_CAR_CH = "RF_24G_CAR_CH";
inline constexpr const char* FACE_I_RF_24G_CAR_POW = "RF_24G_CAR_POW";
inline constexpr const char* FACE_I_RF_24G_HOP_MIN_CH = "RF_24G_HOP_MIN_CH";
inline constexpr const char* FACE_I_RF_24G_HOP_MAX_CH = "RF_24G_HOP_MAX_CH";
inline constexpr const char* FACE_I_RF_24G_HOP_POW = "RF_24G_HOP_POW";
inline constexpr const char* FACE_I_RF_24G_HOP_PHY = "RF_24G_HOP_PHY";
inline constexpr const char* FACE_I_RF_24G_HOP_TIME = "RF_24G_HOP_TIME";
inline constexpr const char* FACE_I_RF_24G_RX_CH = "RF_24G_RX_CH";
inline constexpr const char* FACE_I_RF_24G_RX_PHY = "RF_24G_RX_PHY";
inline constexpr const char* FACE_I_RF_24G_RX_WAIT = "RF_24G_RX_WAIT";
inline constexpr const char* FACE_I_RF_24G_HOP_TX_COUNT = "FACE_I_RF_24G_HOP_TX_COUNT";
inline constexpr const char* FACE_I_RF_24G_TX_CH = "RF_24G_TX_CH";
inline constexpr const char* FACE_I_RF_24G_TX_POW = "RF_24G_TX_POW";
inline constexpr const char* FACE_I_RF_24G_TX_PHY = "RF_24G_TX_PHY";
inline constexpr const char* FACE_I_RF_24G_TX_COUNT = "RF_24G_TX_COUNT";
inline constexpr const char* FACE_I_RF_24G_TX_WAIT = "RF_24G_TX_WAIT";
inline constexpr const char* FACE_I_RF_24G_RX_OBJ = "RF_24G_RX_OBJ";
inline constexpr const char* FACE_I_RF_24G_RX_V_MD = "RF_24G_RX_V_MD";
inline constexpr const char* FACE_S_USB_FILTER = "USB_FILTER";
inline constexpr const char* FACE_S_USB_DEV = "USB_DEV";

class QFile;

template <typename T>
using CfgTable = std::vector<std::pair<QString, T>>;

// Splits one settings line into (key, value); nothing for blank lines, lines without "=",
// lines starting with "=" and empty keys. The value may be empty and may contain "=".
std::optional<std::pair<QString, QString>> filterCfg(const QString& line);

// The settings store. All objects share two process-wide tables (integers, then texts) that
// start with the defaults and keep file order.
class FaceConfig {
public:
    std::optional<int> getIntCfg(const QString& key) const;
    void setIntCfg(const QString& key, int value);
    // Stores a decimal whole number (sign and surrounding white space allowed); anything else
    // is ignored.
    void setIntStrCfg(const QString& key, const QString& str_value);
    std::optional<QString> getStrCfg(const QString& key) const;
    void setStrCfg(const QString& key, const QString& value);

    bool saveIntCfgToFile(QFile& file, const CfgTable<int>& table) const;
    bool saveStrCfgToFile(QFile& file, const CfgTable<QString>& table) const;
    // Writes all settings: UTF-8 without BOM, LF line ends, integers first.
    bool saveConfig(const QString& path) const;
    // Merges the file's entries into the tables; false (tables unchanged) when the file is
    // missing, unreadable or not UTF-8.
    bool loadConfig(const QString& path);

    // The default values, for tests and for putting the store back.
    static void resetToDefaults();
    // The built-in default of an integer setting; nothing for an unknown key.
    static std::optional<int> getDefaultIntCfg(const QString& key);
};
