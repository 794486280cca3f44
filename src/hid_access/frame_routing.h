#pragma once

#include <QtGlobal>

// The adapter's vendor frame as the transport routes it: FRAME_HEAD, a channel byte, then the
// payload. Replies are kept per channel, so the transport owns these values and the protocol
// builds its frames from them.
inline constexpr quint8 FRAME_HEAD = 0x0A;
inline constexpr quint8 FRAME_CH_VERSION = 0x00;
inline constexpr quint8 FRAME_CH_HCI = 0x30;
inline constexpr quint8 FRAME_CH_RF24G = 0x31;
inline constexpr quint8 FRAME_CH_MAC = 0x35;
inline constexpr quint8 FRAME_CH_PAIR_MAC = 0x36;
// Header length (FRAME_HEAD + channel byte) in front of every payload.
inline constexpr int FRAME_HEAD_LEN = 2;
