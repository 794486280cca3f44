#pragma once

#include <QString>
#include <QVector>

// The parameters of the two test engines as plain values: what a panel shows and stores, what
// an engine runs with and what a test plan sets. Every field is a whole number (a list position,
// a count, or 0/1 for a switch), as the settings file stores it.
//
// Each band has one table that lists every parameter once: the mode that uses it, its name in a
// test plan, its settings key and its range. The defaults are those of the settings store
// (FaceConfig), so a panel, a plan and a fresh settings file all start from the same values.

struct BluetoothParams {
    // Test modes, also the indexes of the mode tab.
    static constexpr int TX_MODE = 0;
    static constexpr int RX_MODE = 1;
    static constexpr int CARRIER_MODE = 2;

    static constexpr int TX_PK_NUM_MAX = 65535;
    static constexpr int TX_CONT_MIN = 1;
    static constexpr int TX_CONT_MAX = 99999;

    int rf_mode = TX_MODE;
    int tx_channel = 0;
    int tx_data_len = 0;
    int tx_payload = 0;
    int tx_phy = 0;
    int tx_pow = 0;
    int tx_pk_num = 0;  // 0: keep sending
    int tx_cont = 0;    // repetitions of a counted run
    int rx_channel = 0;
    int rx_phy = 0;
    int rx_modu = 0;
    int rx_rssi = 0;            // 1: Read RSSI after the count
    int rx_only_view_read = 0;  // 1: quiet receive log
    // Packets of the reference transmitter; 0: no packet error rate. Kept with the production
    // settings, not in the settings file.
    int rx_expected = 0;
    int carrier_channel = 0;
    int carrier_pow = 0;

    // The settings store's defaults.
    static BluetoothParams defaults();
    bool isCountedTx() const { return rf_mode == TX_MODE && tx_pk_num > 0; }
};

struct Rf24gParams {
    // Also the index of the mode tab.
    static constexpr int CARRIER_MODE = 0;
    static constexpr int HOP_MODE = 1;
    static constexpr int TX_MODE = 2;
    static constexpr int RX_MODE = 3;

    static constexpr int TX_WAIT_MIN_S = 1;
    static constexpr int TX_WAIT_MAX_S = 10000;
    static constexpr int RX_WAIT_MIN_S = 1;
    static constexpr int RX_WAIT_MAX_S = 99999;
    static constexpr int RX_COUNT_MIN = 1;
    static constexpr int RX_COUNT_MAX = 100000;

    int rf_mode = CARRIER_MODE;
    int carrier_channel = 0;
    int carrier_pow = 0;
    int hop_min_channel = 0;
    int hop_max_channel = 0;
    int hop_pow = 0;
    int hop_phy = 0;
    int hop_time = 0;      // index of the items 1 s .. 10 s
    int hop_tx_count = 0;  // 0: hop by time
    int tx_channel = 0;
    int tx_pow = 0;
    int tx_phy = 0;
    int tx_count = 0;  // 0: keep sending
    int tx_wait = 0;   // s, longest wait for the end of a counted run
    int rx_channel = 0;
    int rx_phy = 0;
    int rx_wait = 0;  // s, length of a receive run
    int rx_count = 0;
    int rx_only_info = 0;  // 1: quiet receive log

    static Rf24gParams defaults();
};

// One parameter of a band's table.
template <typename Params>
struct ParamField {
    int mode;          // the test mode that uses it
    const char* name;  // its name in a test plan
    const char* key;   // its settings key; null for one kept with the production settings
    int Params::*member;
    int min;
    int max;
};

using BluetoothParamField = ParamField<BluetoothParams>;
using Rf24gParamField = ParamField<Rf24gParams>;

// The tables, in the order the panels show the fields.
const QVector<BluetoothParamField>& bluetoothParamFields();
const QVector<Rf24gParamField>& rf24gParamFields();

// The entry of `member`; every field but the mode has one.
const BluetoothParamField& paramField(int BluetoothParams::*member);
const Rf24gParamField& paramField(int Rf24gParams::*member);
