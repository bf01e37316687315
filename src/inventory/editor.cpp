#include "inventory/editor.hpp"

#include "data/errors.hpp"
#include "platform/log.hpp"
#include "shell/switcher.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace fb {

Editor* Editor::DefaultEditor = nullptr;

namespace {
constexpr Color kForged{0.6f, 0, 0, 1};
constexpr Color kSigned{0, 0.6f, 0, 1};
} // namespace

Editor::Editor(Scene& scene, const std::string& qmlSource, CanvasSpace space)
    : SceneObject(scene, "Editor", qmlSource, space) {
    DefaultEditor = this;
}

Editor::~Editor() {
    saveToken_.reset();
    saveSubs_.dispose();
    sigSub_.dispose();
    disps.dispose();
    if (DefaultEditor == this)
        DefaultEditor = nullptr;
}

namespace {
std::function<void()>& editorMaker() {
    static std::function<void()> make;
    return make;
}
} // namespace

Editor& Editor::GetDefault() {
    if (!DefaultEditor && editorMaker())
        editorMaker()();
    if (!DefaultEditor)
        throw std::logic_error("DefaultEditor not initialized yet");
    return *DefaultEditor;
}

void Editor::setMaker(std::function<void()> make) {
    editorMaker() = std::move(make);
}

void Editor::bind() {
    if (bound_)
        return;
    pDataStorage = &DataStorage::GetInstance();
    Field = find<InputField>("Field");
    Signatrue = find<Text>("Signatrue");
    Save = find<Button>("Save");
    Cancel = find<Button>("Cancel");
    Forge = find<Button>("Forge");
    bCheck = find<Button>("bCheck");
    ForgeMenu = find<Item>("ForgeMenu");
    MenuTemplate = find<Button>("MenuTemplate");
    ForgeCancel = find<Button>("ForgeCancel");
    ForgeEmpty = find<Text>("ForgeEmpty");
    menu = std::make_unique<InventoryMenu>();
    menu->Init(MenuTemplate);
    MenuTemplate.hide();
    bound_ = true;
}

void Editor::Start() {
    bind();
    buttons_ += Cancel.onClick([this] {
        // The top line must not go on saying a draft is kept once it is thrown away.
        if (std::exchange(fromDraft_, false))
            pDataStorage->ReportDone("Черновик документа удалён");
        Close();
    });
    buttons_ += Save.onClick([this] { SaveData(); });
    buttons_ += Forge.onClick([this] { StartForge(); });
    buttons_ += bCheck.onClick([this] {
        Check = true;
        UpdateSigField();
    });
    buttons_ += ForgeCancel.onClick([this] { CancelForge(); });
    // The editor lies over the screens: when the view moves to another screen (the main menu,
    // Back) an open document goes, its text kept as a draft rather than lost.
    if (Switcher::HasInstance()) {
        buttons_ += Switcher::GetInstance().onFocusChanged([this](SceneObject*) {
            if (IsOpen() && Content)
                CloseKeepingDraft();
        });
    }
    ForgeMenu.hide();
    // A document may have been opened before the editor started.
    if (!Content)
        canvas().hide();
}

void Editor::Edit(const FeaturePtr& ft) {
    Check = false;
    bind();
    if (!ft)
        return;
    // Whatever the previous document was waiting for ends here.
    fromDraft_ = false;
    disps.dispose();
    saveSubs_.dispose();
    sigSub_.dispose();
    setSaving(false);
    ForgeMenu.hide();

    disps += pDataStorage->character.subscribe(
        [this](const CharacterPtr& ch) { OnCharacteterUpdated(ch); });
    Content = ft;
    nested.reset();

    if (auto d = drafts_.find(ft->resource); d != drafts_.end()) {
        // Back to a document left unsaved: the player's text and forged header as they were.
        Field.setText(d->second.text);
        nested = d->second.nested;
        drafts_.erase(d);
        fromDraft_ = true;
        UpdateSigField();
        canvas().show();
        return;
    }

    // Read the value as it is now: the record caches its split text from its first use.
    FetureDesc current;
    current.value = ft->value;
    const std::string value = ft->value.value_or("");
    if (value.find('}') != std::string::npos) {
        Field.setText(current.text());
        try {
            nested = current.nested();
        } catch (const ParseError&) {
            log::error("Can`t serilize netsted value " + value);
        }
    } else {
        Field.setText(value);
        const CharacterPtr ch = pDataStorage->character.get();
        if (!ch)
            return;
        NestedDesc header;
        header.Author = ch->pk;
        header.RealAuthor = ch->pk;
        nested = header;
    }
    UpdateSigField();
    canvas().show();
}

void Editor::OnCharacteterUpdated(const CharacterPtr& ch) {
    ForgeLevel = 0;
    DetectLevel = 0;
    const auto skill = pDataStorage->featureTypes.TryByName("Skill");
    if (!skill)
        return;
    if (ch && ch->features) {
        for (const auto& f : *ch->features) {
            if (!f || f->type != skill->pk || !f->value)
                continue;
            const std::string& v = *f->value;
            if (v == "Hack3")
                ForgeLevel = std::max(ForgeLevel, 1);
            else if (v == "Hack4")
                ForgeLevel = 2;
            else if (v == "ISec3")
                DetectLevel = std::max(DetectLevel, 1);
            else if (v == "ISec4")
                DetectLevel = 2;
        }
    }
    Forge.setVisible(ForgeLevel > 0);
    bCheck.setVisible(DetectLevel > 0);
}

void Editor::UpdateSigField() {
    bind();
    sigSub_.dispose();
    if (!nested) {
        Signatrue.setText("Автор неизвестен");
        return;
    }
    if (nested->Author == 0) {
        Signatrue.setText("Документ не подписан");
        return;
    }
    if (Check && nested->Author != nested->RealAuthor && nested->ForgedLevel <= DetectLevel) {
        Signatrue.setColor(kForged);
        sigSub_ = pDataStorage->NameCharChacheSubscribe(
            nested->RealAuthor, [this](const std::string& name) {
                Signatrue.setText("Докумен поддельный. Настоящий автор " + name);
            });
        return;
    }
    Signatrue.setColor(kSigned);
    sigSub_ = pDataStorage->NameCharChacheSubscribe(
        nested->Author, [this](const std::string& name) { Signatrue.setText("Автор " + name); });
}

void Editor::StartForge() {
    bind();
    const auto contact = pDataStorage->featureTypes.TryByName("Contact");
    const CharacterPtr ch = pDataStorage->character.get();
    if (!contact || !ch)
        return;
    std::vector<FeaturePtr> contacts;
    if (ch->features) {
        for (const auto& f : *ch->features) {
            if (f && f->type == contact->pk)
                contacts.push_back(f);
        }
    }
    // The registry may have been loaded before the picker existed: register now.
    menu->FeaturesUpated();
    menu->ItemsUpdated(contacts);
    menu->PickMode([this](const ItemPtr& item) { DoForge(item); });
    ForgeEmpty.setVisible(contacts.empty());
    ForgeMenu.show();
}

void Editor::CancelForge() {
    if (bound_)
        ForgeMenu.hide();
}

void Editor::CloseKeepingDraft() {
    if (Content && bound_) {
        drafts_[Content->resource] = Draft{Field.text(), nested};
        pDataStorage->msgProgress.forceSet(std::string("Черновик документа сохранён"));
    }
    Close();
}

void Editor::DoForge(const ItemPtr& item) {
    const std::int32_t n = item && item->ft ? ParseCharacterNumber(item->ft->value) : 0;
    if (n != 0 && nested) {
        nested->Author = n;
        nested->ForgedLevel = ForgeLevel;
    }
    UpdateSigField();
    ForgeMenu.hide();
}

void Editor::setSaving(bool on) {
    saving_ = on;
    if (!bound_)
        return;
    Save.setInteractable(!on);
    Save.setCaption(on ? SavingCaption : SaveCaption);
}

void Editor::SaveData() {
    bind();
    if (!Content) {
        Close();
        return;
    }
    if (saving_)
        return;
    // Without a character the store has nowhere to send it; keep the text.
    if (!pDataStorage->character.get())
        return;
    savingValue_ = (nested ? nested->Serialize() : std::string()) + "\n" + Field.text();
    setSaving(true);

    // The successful answer of the save closes the editor, whatever value the server keeps
    // (it may normalise the text or answer null); a failure of the request lands in msgText
    // and gives the player the text back to try again.
    saveSubs_ += pDataStorage->msgText.subscribe([this, first = true](const OptText& t) mutable {
        if (std::exchange(first, false))
            return;
        if (!saving_ || !t || t->empty())
            return;
        setSaving(false);
        saveToken_.reset();
        saveSubs_.dispose();
    });

    SetFeatureDesc desc;
    desc.resource = Content->resource;
    desc.value = savingValue_;
    saveToken_ = std::make_shared<int>(desc.resource);
    std::weak_ptr<int> token = saveToken_;
    pDataStorage->SetFeature(desc, [this, token](bool saved) {
        if (token.expired() || token.lock() != saveToken_)
            return;
        if (!saved) {
            // The text stays and Save comes back for another try.
            setSaving(false);
            saveToken_.reset();
            saveSubs_.dispose();
            return;
        }
        drafts_.erase(*saveToken_);
        Close();
        pDataStorage->ReportDone("Документ сохранён");
    });
}

void Editor::Close() {
    fromDraft_ = false;
    saveToken_.reset();
    Content.reset();
    nested.reset();
    disps.dispose();
    sigSub_.dispose();
    saveSubs_.dispose();
    setSaving(false);
    if (bound_)
        ForgeMenu.hide();
    canvas().hide();
}

} // namespace fb
