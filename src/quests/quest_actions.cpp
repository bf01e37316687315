/*
 * Registers QR action 'i', which hands the scanned number to the quest screen, looked up at each
 * scan and skipped when null.
 */
#include "common/tr.hpp"
#include "quests/quests.hpp"

namespace fb {

void Quests::QRActions(CodeActions& codes, std::function<Quests*()> screen) {
    codes.RegisterQRAction('i', trc("Quests", "Забрать предмет"),
                           [screen = std::move(screen)](int i) {
                               if (Quests* quests = screen())
                                   quests->ScanQuestItem(i);
                           });
}

} // namespace fb
