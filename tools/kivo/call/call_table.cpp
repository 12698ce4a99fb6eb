// The functions `kivo call` knows, family by family, with the names of their
// parameters and the sizes of the buffers they write.
#include "call_table.h"

#include <algorithm>
#include <cstdint>

#include "KivoSDK.h"
#include "wide_text.h"  // UTF-16 to UTF-8

namespace kivo::tool {

namespace detail {

// Copies the text into bounded storage before converting it. size counts char16_t units, not
// bytes: Holder::written passes the whole buffer with its element count, so the search for the
// zero cannot run past the 100 units of a version text. A buffer that is still zeroed gives an
// empty string.
std::string utf16ToUtf8(const char16_t *text, size_t size) {
    // A buffer the library filled to the end may lack its terminator: stop there.
    const std::u16string bounded(text, std::find(text, text + size, u'\0'));
    std::string out;
    // The converter is handed only a pointer, without a length. c_str() puts a zero after the last
    // unit even when the source buffer had none, which is why the copy is passed here and not text
    // itself.
    forEachUtf8Byte(bounded.c_str(), [&out](char c) { out += c; });
    return out;
}

// Splits at every comma and keeps empty pieces, so that a slip in a list is reported and not
// skipped: "1,,2" gives "1", "" and "2", and parseNumber then refuses the empty one. Empty text
// gives one empty item, not an empty list, so a list argument needs at least one number. Blanks
// are not trimmed here.
std::vector<std::string> splitList(const std::string &text) {
    std::vector<std::string> items;
    size_t start = 0;
    // The comparison includes equality so that a trailing comma yields its empty last item: for
    // "1," start becomes 2, equal to the size, and one more pass adds "". Both find and substr
    // accept a start equal to the size.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const size_t end = comma == std::string::npos ? text.size() : comma;
        items.push_back(text.substr(start, end - start));
        // The loop must end here when no comma is left: npos + 1 wraps round to 0, and the scan
        // would start again from the beginning without end.
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return items;
}

}  // namespace detail

namespace {

// Room the tool gives a text buffer: more than any text the library writes.
constexpr size_t kTextRoom = 64;

// The braces after each function describe its parameters by position. Types and default ranges
// come from the C signature, but the names do not, so swapping two names compiles and only makes
// the signature line and the error messages wrong. describe fills missing names with "arg<n>" and
// throws std::logic_error when there are too many.
void addBoard(std::vector<Descriptor> &t) {
    t.push_back(describe("IoReadByte", "board", IoReadByte, {value("address")}));
    t.push_back(describe("IoWriteByte", "board", IoWriteByte, {value("address"), value("value")}));
    t.push_back(describe("AutoScan", "board", AutoScan, {value("first"), value("second"), value("value")}));
    // An empty list means that the call takes no command-line values; the count check refuses any
    // that are given.
    t.push_back(describe("fnKivoSDK", "board", fnKivoSDK, {}));
    t.push_back(describe("GetSlotAddr", "board", GetSlotAddr, {value("slot")}));
    t.push_back(describe("GetModuleType", "board", GetModuleType, {value("slot")}));
    // The library writes up to 5 bytes; the tool gives it more room.
    t.push_back(describe("GetNameOfModule", "board", GetNameOfModule, {value("slot"), outText("text", kTextRoom)}));
    // size is the room the function may use: never more than the tool's buffer.
    t.push_back(describe("GetNameOfModuleEx", "board", GetNameOfModuleEx,
                         {value("slot"), outText("text", kTextRoom), ranged("size", 0, kTextRoom)}));
    t.push_back(describe("ChangeSlotTo53M", "board", ChangeSlotTo53M, {value("slot")}));
}

void addDigital(std::vector<Descriptor> &t) {
    const char *f = "digital";
    t.push_back(describe("GetDIOData32", f, GetDIOData32, {value("slot")}));
    // The first element spells out the pair type and the other braces convert to it, so the
    // functions in one list must have exactly the same signature, return type included. A function
    // that differs does not compile here and needs its own list or line.
    for (const auto &[name, fn] : {std::pair{"WriteDIOData32", &WriteDIOData32}, {"ShowLED16", ShowLED16},
                                   {"ShowLED32", ShowLED32}, {"DO_8", DO_8}, {"DO_16", DO_16}, {"DO_32", DO_32},
                                   {"DIO_DO_8", DIO_DO_8}, {"DIO_DO_16", DIO_DO_16}})
        t.push_back(describe(name, f, fn, {value("slot"), value("value")}));
    for (const auto &[name, fn] : {std::pair{"DI_8", &DI_8}, {"DI_16", DI_16}, {"DI_32", DI_32}, {"DO_8_RB", DO_8_RB},
                                   {"DO_16_RB", DO_16_RB}, {"DO_32_RB", DO_32_RB}, {"DIO_DO_8_RB", DIO_DO_8_RB},
                                   {"DIO_DO_16_RB", DIO_DO_16_RB}})
        t.push_back(describe(name, f, fn, {value("slot")}));
    // Same scheme with three parameters. The names in the braces are shared by the whole list, so
    // a function belongs here only if its parameters also mean the same things in the same order,
    // which the compiler cannot check.
    for (const auto &[name, fn] : {std::pair{"DO_8_BW", &DO_8_BW}, {"DO_16_BW", DO_16_BW}, {"DO_32_BW", DO_32_BW},
                                   {"DIO_DO_8_BW", DIO_DO_8_BW}, {"DIO_DO_16_BW", DIO_DO_16_BW}})
        t.push_back(describe(name, f, fn, {value("slot"), value("bit"), value("on")}));
    for (const auto &[name, fn] : {std::pair{"DI_8_BW", &DI_8_BW}, {"DI_16_BW", DI_16_BW}, {"DI_32_BW", DI_32_BW}})
        t.push_back(describe(name, f, fn, {value("slot"), value("bit")}));
}

// Room of the flash operations' data buffer, and of the MAC bytes the tool can program.
constexpr size_t kFlashRoom = 256;
// Serves both as the upper bound of n and as the size of the data buffer, so the two limits move
// together. The user may list fewer values than n: the buffer is zero-filled to 8 elements, so n =
// 6 with data 1,2,3 hands over 1,2,3,0,0,0.
constexpr size_t kMacRoom = 8;
constexpr size_t kVersionRoom = 100;  // characters GetOSversion may write, terminator included

// These entries share the family "board" with addBoard. The family chooses the default module, so
// it follows the kind of function and not the helper that adds it.
void addServices(std::vector<Descriptor> &t) {
    const char *f = "board";
    for (const auto &[name, fn] : {std::pair{"EnableWDT", &EnableWDT}, {"EnableOSWDT", EnableOSWDT},
                                   {"WatchDogTimeOutType", WatchDogTimeOutType}, {"FlashErase_Img", FlashErase_Img},
                                   {"FlashErase_Reg", FlashErase_Reg}})
        t.push_back(describe(name, f, fn, {value("value")}));
    for (const auto &[name, fn] : {std::pair{"DisableWDT", &DisableWDT}, {"WatchDogReset", WatchDogReset},
                                   {"DisableOSWDT", DisableOSWDT}, {"ClearWDTSWEven", ClearWDTSWEven},
                                   {"reboot", reboot}})
        t.push_back(describe(name, f, fn, {}));
    t.push_back(describe("WatchDogSWEven", f, WatchDogSWEven, {}));
    t.push_back(describe("ReadEEP", f, ReadEEP, {value("block"), value("address")}));
    t.push_back(describe("WriteEEP", f, WriteEEP, {value("block"), value("address"), value("value")}));
    // n is the count of bytes the platform takes from data: never more than the tool holds.
    t.push_back(describe("ProgramMAC", f, ProgramMAC, {ranged("n", 0, kMacRoom), inArray("data", kMacRoom)}));
    t.push_back(describe("ReadMAC", f, ReadMAC, {value("n"), outArray("buffer", 4)}));
    // The 4 counts elements of the type the pointer has in the header, not bytes. With no count
    // parameter tied to the buffer, all four elements are reported, and those the function leaves
    // alone show as 0.
    t.push_back(describe("GetSystemSerialNumber", f, GetSystemSerialNumber, {outArray("buffer", 4)}));
    t.push_back(describe("GetKernelVersion", f, GetKernelVersion, {outArray("buffer", 4)}));
    // The data travels as the output pointer with a4 as its size: a4 never past the tool's buffer.
    for (const auto &[name, fn] : {std::pair{"FlashWriteString_Img", &FlashWriteString_Img},
                                   {"FlashWriteString_Reg", FlashWriteString_Reg}})
        t.push_back(describe(name, f, fn,
                             {value("offset"), value("count"), inArray("data", kFlashRoom), ranged("size", 0, kFlashRoom)}));
    t.push_back(describe("GetFlashSize_Img", f, GetFlashSize_Img, {outArray("buffer", 4)}));
    t.push_back(describe("WRITE_BYTE_Img", f, WRITE_BYTE_Img, {value("value")}));
    t.push_back(describe("READ_BYTE_Img", f, READ_BYTE_Img, {outArray("byte", 4)}));
    // The room is in UTF-16 units. Holder::written turns an outWide buffer into text only when the
    // element type is exactly char16_t; for another type it returns null and the output is left
    // out of the report.
    t.push_back(describe("GetOSversion", f, GetOSversion, {outWide("text", kVersionRoom)}));
    // size does not resize the buffer, which has kVersionRoom units whatever the user types. It is
    // only checked and passed on: 100 is accepted, 101 is refused before the call.
    t.push_back(describe("GetOSversionEx", f, GetOSversionEx, {outWide("text", kVersionRoom), ranged("size", 0, kVersionRoom)}));
    t.push_back(describe("GetSDKversion", f, GetSDKversion, {outWide("text", kVersionRoom)}));
    t.push_back(describe("GetSDKversionEx", f, GetSDKversionEx,
                         {outWide("text", kVersionRoom), ranged("size", 0, kVersionRoom)}));
    t.push_back(describe("GetTimeTicks", f, GetTimeTicks, {}));
}

// Most elements the tool gives an array that the library reads or writes.
constexpr size_t kArrayRoom = 256;
// The polling buffer is allocated at this full size for any count; count only decides how many
// elements are reported. A count of 10 reports 10 elements of the 32766, and a negative count
// reports none.
constexpr int kPollingLimit = 32766;  // samples I6253A_AD_POLLING stores at most

// The number given to outArrayOf is the zero-based position of the count among the parameters: 3
// for I6253A_AD_POLLING, 4 for ARRAY_HEX_TO_FLOAT_ALL. It must be changed when a parameter is
// added or moved before the count. The count may stand after the array it sizes, because invoke
// parses all values before it prepares any buffer. ARRAY_HEX_TO_FLOAT_ALL also lets negative
// counts through to the function; prepare treats them as 0, so no elements are reported.
void addAnalog(std::vector<Descriptor> &t) {
    const char *in = "analog input";
    t.push_back(describe("Init_6253A", in, Init_6253A, {value("slot")}));
    t.push_back(describe("Set_6253A_Channel_Gain_Mode", in, Set_6253A_Channel_Gain_Mode,
                         {value("slot"), value("channel"), value("gain"), value("mode")}));
    t.push_back(describe("Set_6253A_LED", in, Set_6253A_LED, {value("slot"), value("pattern")}));
    t.push_back(describe("Get_AD_HValue", in, Get_AD_HValue, {}));
    t.push_back(describe("Get_AD_FValue", in, Get_AD_FValue, {value("gain")}));
    t.push_back(describe("Get_AD_IValue", in, Get_AD_IValue, {}));
    // The buffer holds every sample the count can ask for.
    t.push_back(describe("I6253A_AD_POLLING", in, I6253A_AD_POLLING,
                         {value("slot"), value("channel"), value("gain"), value("count"),
                          outArrayOf("buffer", 3, kPollingLimit)}));
    t.push_back(describe("HEX_TO_FLOAT", in, HEX_TO_FLOAT, {value("code"), value("slot"), value("gain")}));
    // count elements are read from source and written to destination: never past the tool's arrays.
    t.push_back(describe("ARRAY_HEX_TO_FLOAT_ALL", in, ARRAY_HEX_TO_FLOAT_ALL,
                         {inArray("source", kArrayRoom), outArrayOf("destination", 4, kArrayRoom), value("slot"),
                          value("gain"), ranged("count", INT32_MIN, kArrayRoom)}));

    // From here to the end of the function this variable hides the helper out(), so an entry below
    // that needs a single output must call it as kivo::tool::out.
    const char *out = "analog output";
    t.push_back(describe("I6361_Initial", out, I6361_Initial, {value("slot")}));
    // value() adds no limit of its own: a number that fits the parameter's type goes to the
    // function as typed. A narrower limit would need ranged().
    t.push_back(describe("I6361_VoltageOut", out, I6361_VoltageOut, {value("slot"), value("channel"), value("volts")}));
    t.push_back(describe("I6361_CurrentOut", out, I6361_CurrentOut,
                         {value("slot"), value("channel"), value("milliamperes")}));
    t.push_back(describe("I6361_VoltageHexOut", out, I6361_VoltageHexOut, {value("slot"), value("channel"), value("code")}));
    t.push_back(describe("I6361_CurrentHexOut", out, I6361_CurrentHexOut, {value("slot"), value("channel"), value("code")}));
    t.push_back(describe("I6361_VoltageOutReadBack", out, I6361_VoltageOutReadBack, {value("slot"), value("channel")}));
    t.push_back(describe("I6361_CurrentOutReadBack", out, I6361_CurrentOutReadBack, {value("slot"), value("channel")}));
    t.push_back(describe("I6361_VoltageHexOutReadBack", out, I6361_VoltageHexOutReadBack,
                         {value("slot"), value("channel")}));
    t.push_back(describe("I6361_CurrentHexOutReadBack", out, I6361_CurrentHexOutReadBack,
                         {value("slot"), value("channel")}));
}

// Pointer parameters marked out() take nothing from the command line; the tool supplies one zeroed
// element for each and reports it after the call. i6472_ReadCntAndT thus takes two values, slot
// and channel, and gives back three outputs.
void addCounter(std::vector<Descriptor> &t) {
    const char *f = "counter";
    t.push_back(describe("i6472_InitDriver", f, i6472_InitDriver, {value("slot")}));
    t.push_back(describe("i6472_SetChannelMode", f, i6472_SetChannelMode, {value("slot"), value("channel"), value("mode")}));
    t.push_back(describe("i6472_ReadChannelMode", f, i6472_ReadChannelMode, {value("slot"), value("channel"), out("mode")}));
    t.push_back(describe("i6472_Set6472XorRegister", f, i6472_Set6472XorRegister, {value("slot"), value("value")}));
    t.push_back(describe("i6472_ReadXorRegister", f, i6472_ReadXorRegister, {value("slot"), out("value")}));
    t.push_back(describe("i6472_SetLowPassUs", f, i6472_SetLowPassUs, {value("slot"), value("filter"), value("microseconds")}));
    t.push_back(describe("i6472_ReadLowPassUs", f, i6472_ReadLowPassUs, {value("slot"), value("filter"), out("microseconds")}));
    t.push_back(describe("i6472_ReadDiXor", f, i6472_ReadDiXor, {value("slot"), out("inputs")}));
    t.push_back(describe("i6472_ReadDiXorLp", f, i6472_ReadDiXorLp, {value("slot"), out("inputs")}));
    t.push_back(describe("i6472_ClrCnt", f, i6472_ClrCnt, {value("slot"), value("channel")}));
    // Outputs are reported in parameter order under these names, so count comes before high.
    // Renaming one changes the key that the user sees in the result.
    t.push_back(describe("i6472_ReadCntUp", f, i6472_ReadCntUp, {value("slot"), value("channel"), out("count"), out("high")}));
    t.push_back(describe("i6472_ReadCntUpDown", f, i6472_ReadCntUpDown,
                         {value("slot"), value("pair"), out("difference"), out("high")}));
    t.push_back(describe("i6472_ReadCntAndT", f, i6472_ReadCntAndT,
                         {value("slot"), value("channel"), out("value"), out("secondStamp"), out("firstStamp")}));
    t.push_back(describe("i6472_AutoScan", f, i6472_AutoScan, {}));
    t.push_back(describe("i6472_ReadFreq", f, i6472_ReadFreq, {value("slot"), value("channel"), out("frequency")}));
    t.push_back(describe("i6472_SetFreqConfiguration", f, i6472_SetFreqConfiguration,
                         {value("slot"), value("time0"), value("count0"), value("time1"), value("count1"), value("time2"),
                          value("count2")}));
    t.push_back(describe("i6472_ReadFreqConfiguration", f, i6472_ReadFreqConfiguration,
                         {value("slot"), out("time0"), out("count0"), out("time1"), out("count1"), out("time2"),
                          out("count2")}));
    t.push_back(describe("i6472_EepWriteEnable", f, i6472_EepWriteEnable, {value("slot")}));
    t.push_back(describe("i6472_EepWriteDisable", f, i6472_EepWriteDisable, {value("slot")}));
    t.push_back(describe("i6472_EepWriteWord", f, i6472_EepWriteWord,
                         {value("slot"), value("address"), value("high"), value("low")}));
    t.push_back(describe("i6472_EepReadWord", f, i6472_EepReadWord, {value("slot"), value("address"), out("high"), out("low")}));
}

// Invoking an entry calls its one function and nothing before it. The entries after
// i6535_REGISTRATION name a card and not a slot, and the table does not run the registration for
// them.
void addEncoder(std::vector<Descriptor> &t) {
    const char *f = "encoder";
    t.push_back(describe("i6535_REGISTRATION", f, i6535_REGISTRATION, {value("card"), value("slot")}));
    t.push_back(describe("i6535_INIT_CARD", f, i6535_INIT_CARD, {value("card"), value("mode1"), value("mode2"), value("mode3")}));
    t.push_back(describe("i6535_GET_ENCODER", f, i6535_GET_ENCODER, {value("card"), value("axis")}));
    t.push_back(describe("i6535_RESET_ENCODER", f, i6535_RESET_ENCODER, {value("card"), value("axis")}));
    t.push_back(describe("i6535_GET_INDEX", f, i6535_GET_INDEX, {value("card")}));
    t.push_back(describe("i6535_ENCODER32_ISR", f, i6535_ENCODER32_ISR, {value("card")}));
    t.push_back(describe("i6535_RESET_ENCODER32", f, i6535_RESET_ENCODER32, {value("card"), value("axis")}));
    t.push_back(describe("i6535_GET_ENCODER32", f, i6535_GET_ENCODER32, {value("card"), value("axis")}));
}

void addMotion(std::vector<Descriptor> &t) {
    const char *f = "motion";
    t.push_back(describe("i6546_REGISTRATION", f, i6546_REGISTRATION, {value("card"), value("slot")}));
    for (const auto &[name, fn] : {std::pair{"i6546_reset_fifo", &i6546_reset_fifo}, {"i6546_STOP_ALL", i6546_STOP_ALL},
                                   {"i6546_RESET_SYSTEM", i6546_RESET_SYSTEM}, {"i6546_EMG_STOP", i6546_EMG_STOP},
                                   {"i6546_STOP_X", i6546_STOP_X}, {"i6546_STOP_Y", i6546_STOP_Y},
                                   {"i6546_WAIT_X", i6546_WAIT_X}, {"i6546_WAIT_Y", i6546_WAIT_Y}})
        t.push_back(describe(name, f, fn, {value("card")}));
    for (const auto &[name, fn] : {std::pair{"i6546_LSP_ORG", &i6546_LSP_ORG}, {"i6546_HSP_ORG", i6546_HSP_ORG},
                                   {"i6546_HSD_ORG", i6546_HSD_ORG}, {"i6546_LSP_MOVE", i6546_LSP_MOVE},
                                   {"i6546_HSP_MOVE", i6546_HSP_MOVE}})
        t.push_back(describe(name, f, fn, {value("card"), value("direction"), value("axis")}));
    t.push_back(describe("i6546_LSP_PULSE_MOVE", f, i6546_LSP_PULSE_MOVE, {value("card"), value("axis"), value("pulses")}));
    t.push_back(describe("i6546_HSP_PULSE_MOVE", f, i6546_HSP_PULSE_MOVE, {value("card"), value("axis"), value("pulses")}));
    t.push_back(describe("i6546_CSP_MOVE", f, i6546_CSP_MOVE, {value("card"), value("direction"), value("axis"), value("speed")}));
    t.push_back(describe("i6546_SLOW_DOWN", f, i6546_SLOW_DOWN, {value("card"), value("axis")}));
    t.push_back(describe("i6546_SLOW_STOP", f, i6546_SLOW_STOP, {value("card"), value("axis")}));
    t.push_back(describe("i6546_SET_VAR", f, i6546_SET_VAR,
                         {value("card"), value("cardSetting"), value("accelStep"), value("lowSpeed"), value("highSpeed")}));
    for (const auto &[name, fn] : {std::pair{"i6546_SET_DEFDIR", &i6546_SET_DEFDIR}, {"i6546_SET_MODE", i6546_SET_MODE},
                                   {"i6546_SET_SERVO_ON", i6546_SET_SERVO_ON}})
        t.push_back(describe(name, f, fn, {value("card"), value("xFlag"), value("yFlag")}));
    t.push_back(describe("i6546_SET_NC", f, i6546_SET_NC, {value("card"), value("value")}));
    t.push_back(describe("i6546_INTP_PROFILE", f, i6546_INTP_PROFILE, {value("card")}));
    // Unlike its neighbours this one takes no card, so its single value is the speed.
    t.push_back(describe("i6546_INTP_PROFILE_CSPD", f, i6546_INTP_PROFILE_CSPD, {value("speed")}));
    t.push_back(describe("i6546_INTP_PULSE", f, i6546_INTP_PULSE, {value("card"), value("dx"), value("dy")}));
    t.push_back(describe("i6546_INTP_LINE", f, i6546_INTP_LINE, {value("card"), value("dx"), value("dy")}));
    t.push_back(describe("intp_state_machine", f, intp_state_machine, {}));
    // The start entry points and the cores they dispatch to take the same geometry.
    const std::vector<Param> line{value("card"), value("dx"), value("dy"), value("speed"), value("constSpeed")};
    // The order must match both circle functions. A name too many makes describe throw while the
    // table is being built, and a name too few leaves the last parameter shown as "arg5".
    const std::vector<Param> circle{value("card"),      value("cx"),    value("cy"),
                                    value("direction"), value("speed"), value("constSpeed")};
    const std::vector<Param> arc{value("card"),      value("ex"),    value("ey"),        value("radius"),
                                 value("direction"), value("speed"), value("constSpeed")};
    // describe takes the parameter list by value and adjusts roles in its own copy, so the same
    // list can be used again for the core function below.
    t.push_back(describe("i6546_INTP_LINE02", f, i6546_INTP_LINE02, line));
    t.push_back(describe("i6546_INTP_CIRCLE02", f, i6546_INTP_CIRCLE02, circle));
    t.push_back(describe("i6546_INTP_ARC02", f, i6546_INTP_ARC02, arc));
    t.push_back(describe("i6546_INTP_STOP", f, i6546_INTP_STOP, {}));
    t.push_back(describe("i6546_GET_CARD", f, i6546_GET_CARD, {value("card")}));
    t.push_back(describe("i6546_LINE_CORE", f, i6546_LINE_CORE, line));
    t.push_back(describe("i6546_CIRCLE_CORE", f, i6546_CIRCLE_CORE, circle));
    t.push_back(describe("i6546_ARC_CORE", f, i6546_ARC_CORE, arc));
    // The parameter list equals that of the first loop in this function, but the two lists can be
    // merged only if the return types agree as well, since the pair type includes them.
    for (const auto &[name, fn] : {std::pair{"i6546_LIMIT_X", &i6546_LIMIT_X}, {"i6546_LIMIT_Y", i6546_LIMIT_Y},
                                   {"i6546_IS_X_STOP", i6546_IS_X_STOP}, {"i6546_IS_Y_STOP", i6546_IS_Y_STOP}})
        t.push_back(describe(name, f, fn, {value("card")}));
}

// The order of these calls is the order of the table, and so of anything that walks it. A
// std::logic_error from describe passes through here and leaves no half-built table behind.
std::vector<Descriptor> build() {
    std::vector<Descriptor> t;
    addBoard(t);
    addServices(t);
    addDigital(t);
    addAnalog(t);
    addCounter(t);
    addEncoder(t);
    addMotion(t);
    return t;
}

}  // namespace

// Builds the table on the first call; the language makes this initialisation run once even when
// threads race for it. If build throws, the next call tries again. Afterwards the vector is
// constant, so references and pointers into it stay valid until the program ends.
const std::vector<Descriptor> &callTable() {
    static const std::vector<Descriptor> table = build();
    return table;
}

// Compares whole names, with case: "DO_8" does not find "DO_8_RB", and "do_8" finds nothing. The
// family plays no part, and of two entries with one name the earlier wins. The result points into
// the static table, so the caller must not delete it and must check for null before using it.
const Descriptor *findFunction(const std::string &name) {
    for (const Descriptor &d : callTable())
        if (d.name == name) return &d;
    return nullptr;
}

}  // namespace kivo::tool
