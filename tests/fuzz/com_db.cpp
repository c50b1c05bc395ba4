// ReadComDb over a fuzzed "ComDB" bitmap and any port number.
#include "fuzz_support.h"
#include "ports/port_assignment.h"

namespace {
const wchar_t* const ComDbKey = L"SYSTEM\\CurrentControlSet\\Control\\COM Name Arbiter";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    sim::Reset();
    const int port = input.ConsumeIntegral<int>();
    const int shape = input.ConsumeIntegralInRange(0, 3);
    const std::string bits = input.ConsumeRemainingBytesAsString();
    if (shape == 1)
        sim::CreateRegKey(HKEY_LOCAL_MACHINE, ComDbKey);  // the key without the value
    else if (shape >= 2)
        sim::SetRegBinary(HKEY_LOCAL_MACHINE, ComDbKey, L"ComDB", bits);

    const PortReservation reserved = ReadComDb(port);
    fuzz::RequireNothingOpen();
    if (shape < 2) {
        fuzz::Require(reserved == PortReservation::Unknown, "a missing database was read");
        return 0;
    }
    // Bit n-1 of the bitmap, lowest bit of each byte first.
    const long long index = static_cast<long long>(port) - 1;
    const bool stored = index >= 0 && static_cast<size_t>(index / 8) < bits.size() &&
                        (static_cast<unsigned char>(bits[index / 8]) >> (index % 8) & 1) != 0;
    fuzz::Require(reserved == (stored ? PortReservation::Reserved : PortReservation::Free),
                  "the port's reservation was misread");
    return 0;
}
