// The keyboard: a test that never waits and a read that takes the key.
#include "pcclone.h"
#include "platform/device.h"

namespace {

void remember(Key *key, Ushort word) {
    key->ascii = static_cast<Uchar>(word & 0xFF);
    key->scancode = word;
}

} // namespace

ErrCode key_open(Key *) {
    return device_keys_open();
}

void key_close(Key *) {
    device_keys_close();
}

Boolean key_ready(Key *key) {
    Ushort word = 0;
    if (!device_key_peek(&word) || word == 0) return 0;
    remember(key, word);
    return 1;
}

Uchar key_read(Key *key) {
    Ushort word = 0;
    while (!device_key_peek(&word) || word == 0)
        device_wait(-1);
    device_key_take();
    remember(key, word);
    return key->ascii;
}
