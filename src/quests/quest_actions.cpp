#include "quests/quests.hpp"
#include "common/tr.hpp"

namespace fb {

void Quests::QRActions(CodeActions& codes, std::function<Quests*()> screen) {
    codes.RegisterQRAction('i', trc("Quests", "Забрать предмет"), [screen = std::move(screen)](int i) {
        if (Quests* quests = screen())
            quests->ScanQuestItem(i);
    });
}

} // namespace fb
