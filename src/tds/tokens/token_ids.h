#pragma once

#include <cstdint>

namespace quillmar::tds::TokenId {
inline constexpr uint8_t ReturnStatus = 0x79;
inline constexpr uint8_t ColMetadata = 0x81;
inline constexpr uint8_t TabName = 0xA4;
inline constexpr uint8_t ColInfo = 0xA5;
inline constexpr uint8_t Order = 0xA9;
inline constexpr uint8_t Error = 0xAA;
inline constexpr uint8_t Info = 0xAB;
inline constexpr uint8_t LoginAck = 0xAD;
inline constexpr uint8_t FeatureExtAck = 0xAE;
inline constexpr uint8_t Row = 0xD1;
inline constexpr uint8_t NbcRow = 0xD2;
inline constexpr uint8_t EnvChange = 0xE3;
inline constexpr uint8_t Sspi = 0xED;
inline constexpr uint8_t FedAuthInfo = 0xEE;
inline constexpr uint8_t Done = 0xFD;
inline constexpr uint8_t DoneProc = 0xFE;
inline constexpr uint8_t DoneInProc = 0xFF;
} // namespace quillmar::tds::TokenId
