/*
 * Builds each band's parameter table on first use and answers questions from it. defaultsOf walks
 * a table and fills a parameter struct through the member pointers, while fieldOf searches it for
 * the entry of one member. The upper bound of a list parameter is taken from the item list of the
 * protocol command, so the range follows when that list changes. The tables are function-local
 * statics that are not modified, so references into them stay valid while the program runs.
 */
#include "rf_test/engine/test_params.h"

#include <stdexcept>

#include "config/config.h"
#include "records/production_settings.h"
#include "rf_test/protocol/hci_debug_constant_tone_v1.h"
#include "rf_test/protocol/hci_le_rx_v2.h"
#include "rf_test/protocol/hci_le_tx_v2.h"
#include "rf_test/protocol/hci_tx_power.h"
#include "rf_test/protocol/rf24g_command.h"

namespace {

// Highest valid position in a list: 40 items give 39. An empty list gives -1, which leaves a range
// starting at 0 with no valid value.
int lastOf(const QStringList& items) {
    return static_cast<int>(items.size()) - 1;
}

int defaultOf(const char* key) {
    // Both a null key and a key without an integer default in the store end up as 0.
    return key != nullptr ? FaceConfig::getDefaultIntCfg(QString::fromLatin1(key)).value_or(0) : 0;
}

// Goes through the table, so a member gets its stored default only if it has a row. The mode has
// no row, which is why its key is passed separately. Values are taken as the store gives them; min
// and max are not applied here.
template <typename Params>
Params defaultsOf(const QVector<ParamField<Params>>& fields, const char* mode_key) {
    Params params;
    params.rf_mode = defaultOf(mode_key);
    for (const ParamField<Params>& field : fields) {
        params.*field.member = defaultOf(field.key);
    }
    return params;
}

// Finds the row by comparing member pointers. The result refers into `fields`, so the vector must
// outlive it; the static tables do.
template <typename Params>
const ParamField<Params>& fieldOf(const QVector<ParamField<Params>>& fields, int Params::*member) {
    for (const ParamField<Params>& field : fields) {
        if (field.member == member) {
            return field;
        }
    }
    // Reached for rf_mode or for a member that was added to the struct but not to its table. That
    // is a programming error and not bad input, hence logic_error.
    throw std::logic_error("parameter without a table entry");
}

}  // namespace

const QVector<BluetoothParamField>& bluetoothParamFields() {
    using P = BluetoothParams;
    // Built on the first call instead of during static initialisation, so a first call after
    // start-up finds the item lists of other source files already constructed. Names such as
    // "channel" recur, so a row is identified by mode and name together. The row with the null key
    // gets the default 0.
    static const QVector<BluetoothParamField> fields = {
        {P::TX_MODE, "channel", FACE_I_BLUETOOTH_TX_CH, &P::tx_channel, 0, lastOf(HciLeTxV2::channel_items)},
        {P::TX_MODE, "data_length", FACE_I_BLUETOOTH_TX_D_LEN, &P::tx_data_len, 0,
         lastOf(HciLeTxV2::data_len_items)},
        {P::TX_MODE, "payload", FACE_I_BLUETOOTH_TX_PLD, &P::tx_payload, 0, lastOf(HciLeTxV2::payload_items)},
        {P::TX_MODE, "phy", FACE_I_BLUETOOTH_TX_PHY, &P::tx_phy, 0, lastOf(HciLeTxV2::phy_items)},
        {P::TX_MODE, "power", FACE_I_BLUETOOTH_TX_POW, &P::tx_pow, 0, lastOf(HciTxPower::power_items)},
        {P::TX_MODE, "packets", FACE_I_BLUETOOTH_TX_PK_N, &P::tx_pk_num, 0, P::TX_PK_NUM_MAX},
        {P::TX_MODE, "repetitions", FACE_I_BLUETOOTH_TX_CONT, &P::tx_cont, P::TX_CONT_MIN, P::TX_CONT_MAX},
        {P::RX_MODE, "channel", FACE_I_BLUETOOTH_RX_CH, &P::rx_channel, 0, lastOf(HciLeRxV2::channel_items)},
        {P::RX_MODE, "phy", FACE_I_BLUETOOTH_RX_PHY, &P::rx_phy, 0, lastOf(HciLeRxV2::phy_items)},
        {P::RX_MODE, "modulation", FACE_I_BLUETOOTH_RX_MODU, &P::rx_modu, 0, lastOf(HciLeRxV2::modu_items)},
        {P::RX_MODE, "read_rssi", FACE_I_BLUETOOTH_RX_RSSI, &P::rx_rssi, 0, 1},
        {P::RX_MODE, "quiet_log", FACE_I_BLUETOOTH_RX_V_MD, &P::rx_only_view_read, 0, 1},
        {P::RX_MODE, "expected_packets", nullptr, &P::rx_expected, 0,
         ProductionSettings::EXPECTED_PACKETS_MAX},
        {P::CARRIER_MODE, "channel", FACE_I_BLUETOOTH_CAR_CH, &P::carrier_channel, 0,
         lastOf(HciDebugConstantToneV1::channel_items)},
        {P::CARRIER_MODE, "power", FACE_I_BLUETOOTH_CAR_POW, &P::carrier_pow, 0,
         lastOf(HciTxPower::power_items)},
    };
    return fields;
}

const QVector<Rf24gParamField>& rf24gParamFields() {
    using P = Rf24gParams;
    // These maxima must be initialised before the table below, which copies them into its rows.
    static const int channel_max = lastOf(Rf24gCommand::getChannelItems());
    static const int pow_max = lastOf(Rf24gCommand::getPowItems());
    static const int phy_max = lastOf(Rf24gCommand::getPhyItems());
    // The unit of a range depends on the row: hop_time is a list position, where 0 stands for 1 s,
    // while send_timeout_s is the number of seconds itself, 1 to 10000. Each row bounds its own
    // value only, so the table does not express any relation between min_channel and max_channel.
    static const QVector<Rf24gParamField> fields = {
        {P::CARRIER_MODE, "channel", FACE_I_RF_24G_CAR_CH, &P::carrier_channel, 0, channel_max},
        {P::CARRIER_MODE, "power", FACE_I_RF_24G_CAR_POW, &P::carrier_pow, 0, pow_max},
        {P::HOP_MODE, "min_channel", FACE_I_RF_24G_HOP_MIN_CH, &P::hop_min_channel, 0, channel_max},
        {P::HOP_MODE, "max_channel", FACE_I_RF_24G_HOP_MAX_CH, &P::hop_max_channel, 0, channel_max},
        {P::HOP_MODE, "power", FACE_I_RF_24G_HOP_POW, &P::hop_pow, 0, pow_max},
        {P::HOP_MODE, "phy", FACE_I_RF_24G_HOP_PHY, &P::hop_phy, 0, phy_max},
        {P::HOP_MODE, "hop_time", FACE_I_RF_24G_HOP_TIME, &P::hop_time, 0,
         lastOf(Rf24gCommand::getHopTimeItems())},
        // The hop count has its own key, independent of the transmit count.
        {P::HOP_MODE, "packets", FACE_I_RF_24G_HOP_TX_COUNT, &P::hop_tx_count, 0, Rf24gCommand::COUNT_MAX},
        {P::TX_MODE, "channel", FACE_I_RF_24G_TX_CH, &P::tx_channel, 0, channel_max},
        {P::TX_MODE, "power", FACE_I_RF_24G_TX_POW, &P::tx_pow, 0, pow_max},
        {P::TX_MODE, "phy", FACE_I_RF_24G_TX_PHY, &P::tx_phy, 0, phy_max},
        {P::TX_MODE, "packets", FACE_I_RF_24G_TX_COUNT, &P::tx_count, 0, Rf24gCommand::COUNT_MAX},
        {P::TX_MODE, "send_timeout_s", FACE_I_RF_24G_TX_WAIT, &P::tx_wait, P::TX_WAIT_MIN_S,
         P::TX_WAIT_MAX_S},
        {P::RX_MODE, "channel", FACE_I_RF_24G_RX_CH, &P::rx_channel, 0, channel_max},
        {P::RX_MODE, "phy", FACE_I_RF_24G_RX_PHY, &P::rx_phy, 0, phy_max},
        {P::RX_MODE, "wait_s", FACE_I_RF_24G_RX_WAIT, &P::rx_wait, P::RX_WAIT_MIN_S, P::RX_WAIT_MAX_S},
        {P::RX_MODE, "target_packets", FACE_I_RF_24G_RX_OBJ, &P::rx_count, P::RX_COUNT_MIN, P::RX_COUNT_MAX},
        {P::RX_MODE, "quiet_log", FACE_I_RF_24G_RX_V_MD, &P::rx_only_info, 0, 1},
    };
    return fields;
}

// rx_expected comes out as 0 here; the Bluetooth panel fills it from the production settings when
// it is shown.
BluetoothParams BluetoothParams::defaults() {
    return defaultsOf(bluetoothParamFields(), FACE_I_BLUETOOTH_T_MODE);
}

Rf24gParams Rf24gParams::defaults() {
    return defaultsOf(rf24gParamFields(), FACE_I_RF_24G_T_MODE);
}

// The type of the member pointer selects the overload, so a member cannot be looked up in the
// other band's table.
const BluetoothParamField& paramField(int BluetoothParams::*member) {
    return fieldOf(bluetoothParamFields(), member);
}

const Rf24gParamField& paramField(int Rf24gParams::*member) {
    return fieldOf(rf24gParamFields(), member);
}
