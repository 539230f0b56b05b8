// The history model, and the clipping and clip-group classes over a real store.
#include "core/model/Clipping.h"
#include "core/model/BrovikModel.h"
#include "core/model/PersistenceController.h"
#include "core/model/Pinboard.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

// Gives each test its own store file in a temporary directory, with a controller opened on it.
// Googletest builds a new fixture object for each test, so nothing saved by one test is seen by
// the next. Tests that care about what reached the disk save, call reopen() and fetch again; the
// others work on the live context.
class ClippingTest : public ::testing::Test {
protected:
    // A failed ASSERT here is fatal, so googletest skips the test body and no test runs with a
    // null controller.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        open();
    }
    // The assignment builds the new controller before it releases the old one. Called while a
    // controller is open, this would briefly put two on the same file, which is why reopen()
    // resets first.
    void open() {
        PersistenceController::Options options;
        options.storeAt = storePath();
        controller = std::make_unique<PersistenceController>(options);
    }
    // Closes the store completely and loads it again, so later reads come from the file and not
    // from objects still in memory. Unsaved changes do not come back. Save before calling this,
    // and fetch the objects again afterwards.
    void reopen() {
        controller.reset();
        open();
    }
    QString storePath() const { return dir.filePath(QStringLiteral("Brovik.sqlite")); }
    // Looks the context up on each call, so it follows reopen(). A reference kept from before a
    // reopen() belongs to the controller that was destroyed.
    ManagedObjectContext& view() { return *controller->viewContext(); }

    // The only clipping of the store, fetched afresh.
    Clipping* fetchOnlyClipping() {
        // The size check is an EXPECT because ASSERT can only be used in functions returning void.
        // On an empty result the caller gets null and has to assert on it before use.
        const auto objects = view().fetch(FetchRequest(Clipping::entityName));
        EXPECT_EQ(objects.size(), 1);
        return objects.isEmpty() ? nullptr : Clipping::cast(objects.first());
    }

    // Declared before the controller so that it is destroyed after it: the store is closed first,
    // then the directory holding its file is removed.
    QTemporaryDir dir;
    std::unique_ptr<PersistenceController> controller;
};

TEST(BrovikModelTest, VariantsAreSharedAndDifferOnlyInWhereBinaryDataMayLive) {
    const auto model = BrovikModel::model();
    const auto inlineModel = BrovikModel::inlineModel();
    // These compare handles, not contents: a second call has to return the same model object, and
    // the two variants have to be two different objects.
    EXPECT_EQ(BrovikModel::model(), model);
    EXPECT_EQ(BrovikModel::inlineModel(), inlineModel);
    ASSERT_NE(model, inlineModel);

    // Fatal on a wrong count, since the next lines index the first two entities. Their order is
    // part of what is checked.
    ASSERT_EQ(model->entities().size(), 2u);
    EXPECT_EQ(model->entities()[0]->name(), QStringLiteral("Clipping"));
    EXPECT_EQ(model->entities()[1]->name(), QStringLiteral("Pinboard"));
    // One store file serves both: an archive written inline opens with either.
    EXPECT_EQ(model->versionHash(), inlineModel->versionHash());

    // The two binary fields are the whole difference looked for between the variants: external
    // storage is allowed in one and refused in the other.
    for (const char* name : {"binaryContent", "thumbnailData"}) {
        const QString key = QString::fromLatin1(name);
        EXPECT_TRUE(model->entity(u"Clipping")->property(key)->attribute.allowsExternalBinaryStorage) << name;
        EXPECT_FALSE(inlineModel->entity(u"Clipping")->property(key)->attribute.allowsExternalBinaryStorage)
            << name;
    }
    // The file list is binary data too, but it stays inline even in the variant that allows
    // external storage for the other two fields.
    EXPECT_FALSE(
        model->entity(u"Clipping")->property(u"fileBookmarks")->attribute.allowsExternalBinaryStorage);
}

TEST(BrovikModelTest, RequiredNumbersDefaultToZeroAndEverythingElseIsOptional) {
    const auto& clipping = *BrovikModel::model()->entity(u"Clipping");
    // Walks every property of the entity, so a new one that is required, or has a default, fails
    // here until it is added to the list of required names.
    for (const auto& property : clipping.properties()) {
        const bool required = property.name == QLatin1String("typeRaw") ||
                              property.name == QLatin1String("byteCount") ||
                              property.name == QLatin1String("orderInPinboard");
        EXPECT_EQ(property.isOptional(), !required) << qPrintable(property.name);
        if (required) {
            EXPECT_EQ(property.attribute.defaultValue, QVariant(qint64(0))) << qPrintable(property.name);
        } else if (property.isAttribute()) {
            // Relationships are left out of this branch because a default value is a matter for
            // attributes. An invalid QVariant means that no default is set.
            EXPECT_FALSE(property.attribute.defaultValue.isValid()) << qPrintable(property.name);
        }
    }
    EXPECT_EQ(clipping.property(u"typeRaw")->attribute.type, AttributeType::int16);
    const auto& pinboard = *BrovikModel::model()->entity(u"Pinboard");
    EXPECT_FALSE(pinboard.property(u"colorARGB")->isOptional());
    EXPECT_FALSE(pinboard.property(u"displayOrder")->isOptional());
    EXPECT_TRUE(pinboard.property(u"name")->isOptional());
}

TEST_F(ClippingTest, FetchedObjectsComeBackAsTheirClasses) {
    Pinboard* group = Pinboard::create(view());
    group->setName(QStringLiteral("Work"));
    Clipping* clipping = Clipping::create(view());
    clipping->populate(ClipContent::text(QStringLiteral("hello")));
    clipping->setPinboard(group);
    // Without this save the reopened store would be empty, as the objects would have existed only
    // in the first context.
    view().save();
    reopen();

    Clipping* fetched = fetchOnlyClipping();
    ASSERT_NE(fetched, nullptr);
    EXPECT_EQ(fetched->textContent(), QStringLiteral("hello"));
    ASSERT_NE(fetched->pinboard(), nullptr);
    EXPECT_EQ(fetched->pinboard()->name(), QStringLiteral("Work"));
    // The list is compared by pointer, so going from clipping to group and back has to end at the
    // same object, not at a second copy of the row.
    EXPECT_EQ(fetched->pinboard()->clippings(), QList<Clipping*>{fetched});
}

// Nothing is set or saved here. Optional fields read as nullopt, while the required numbers
// already read as 0, so an unset number cannot be told from a stored zero.
TEST_F(ClippingTest, NewObjectsStartWithTheModelDefaults) {
    Clipping* clipping = Clipping::create(view());
    EXPECT_TRUE(clipping->isInserted());
    EXPECT_EQ(clipping->id(), std::nullopt);
    EXPECT_EQ(clipping->createdAt(), std::nullopt);
    EXPECT_EQ(clipping->typeRaw(), 0);
    EXPECT_EQ(clipping->byteCount(), 0);
    EXPECT_EQ(clipping->pinboard(), nullptr);
    Pinboard* group = Pinboard::create(view());
    EXPECT_EQ(group->colorARGB(), 0);
    EXPECT_TRUE(group->clippings().isEmpty());
}

TEST_F(ClippingTest, CreatingInAContextWhoseModelLacksTheEntityThrows) {
    // A second container, in memory and apart from the fixture's store, whose model knows just the
    // entity "Other". Both create() calls have to throw an Error instead of returning null.
    EntityDescription other(QStringLiteral("Other"));
    other.addAttribute(QStringLiteral("name"), AttributeType::string);
    PersistentContainer container(QStringLiteral("Other"), ManagedObjectModel::make({other}));
    container.loadStore({StoreDescription::inMemoryPath, {}});
    EXPECT_THROW(Clipping::create(*container.viewContext()), Error);
    EXPECT_THROW(Pinboard::create(*container.viewContext()), Error);
}

// One row of stored fields with the content they should give. Fields that do not belong to the
// row's kind are sometimes filled in, to show that they are ignored.
struct StoredFields {
    const char* name;
    qint16 typeRaw;
    std::optional<QString> textContent;
    std::optional<QByteArray> binaryContent;
    std::optional<QByteArray> fileBookmarks;
    std::optional<QString> urlString;
    // Empty when content() should report that the row has no usable content.
    std::optional<ClipContent> expected;
};

TEST_F(ClippingTest, ContentIsRebuiltFromTheFieldOfItsKind) {
    // The kind alone picks the field that is read. Kind 1 with its address in the text field gives
    // nothing, as there is no fallback to another field. A file list is taken whole or not at all:
    // ["/a",1] gives nothing, not a list holding just "/a". An empty list [] is still valid
    // content with no files, unlike a missing list.
    const StoredFields cases[] = {
        {"unknown kind reads as text", 7, QStringLiteral("seven"), std::nullopt, std::nullopt,
         QStringLiteral("https://example.com"), ClipContent::text(QStringLiteral("seven"))},
        {"negative kind reads as text", -1, QStringLiteral("minus"), std::nullopt, std::nullopt, std::nullopt,
         ClipContent::text(QStringLiteral("minus"))},
        {"text ignores its rich text", 0, QStringLiteral("plain"), QByteArray("{\\rtf1 plain}"), std::nullopt,
         std::nullopt, ClipContent::text(QStringLiteral("plain"))},
        {"text without text", 0, std::nullopt, QByteArray("{\\rtf1}"), std::nullopt, std::nullopt,
         std::nullopt},
        {"link", 1, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("https://example.com/a?b=c"),
         ClipContent::parseLink(QStringLiteral("https://example.com/a?b=c"))},
        {"link without its string", 1, QStringLiteral("https://example.com"), std::nullopt, std::nullopt,
         std::nullopt, std::nullopt},
        {"link that no longer parses", 1, std::nullopt, std::nullopt, std::nullopt,
         QStringLiteral("http://exa mple.com:99999"), std::nullopt},
        {"image", 2, std::nullopt, QByteArray("\x89PNG", 4), std::nullopt, std::nullopt,
         ClipContent::image(QByteArray("\x89PNG", 4))},
        {"image without bytes", 2, QStringLiteral("text"), std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
        {"files", 3, std::nullopt, std::nullopt, QByteArray(R"(["\/tmp\/a b.txt","/etc/hosts"])"),
         std::nullopt,
         ClipContent::files({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")),
                             QUrl::fromLocalFile(QStringLiteral("/etc/hosts"))})},
        {"empty file list", 3, std::nullopt, std::nullopt, QByteArray("[]"), std::nullopt,
         ClipContent::files({})},
        {"file list that is an object", 3, std::nullopt, std::nullopt, QByteArray(R"({"a":"b"})"),
         std::nullopt, std::nullopt},
        {"file list with a number", 3, std::nullopt, std::nullopt, QByteArray(R"(["/a",1])"), std::nullopt,
         std::nullopt},
        {"file list that is not JSON", 3, std::nullopt, std::nullopt, QByteArray("bplist00"), std::nullopt,
         std::nullopt},
        {"files without a list", 3, QStringLiteral("/a"), std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        // The setters are used in place of populate(), which derives the fields from valid content
        // and so could not produce these mismatched rows. Nothing is saved; content() works from
        // the values just set.
        Clipping* clipping = Clipping::create(view());
        clipping->setTypeRaw(c.typeRaw);
        clipping->setTextContent(c.textContent);
        clipping->setBinaryContent(c.binaryContent);
        clipping->setFileBookmarks(c.fileBookmarks);
        clipping->setUrlString(c.urlString);
        EXPECT_EQ(clipping->content(), c.expected) << c.name;
        // clipType() has to make the same choice as content(): 7 and -1 lie outside the known
        // range 0 to 3 and count as text.
        if (c.typeRaw < 0 || c.typeRaw > 3) {
            EXPECT_EQ(clipping->clipType(), ClipType::text) << c.name;
        }
    }
}

TEST_F(ClippingTest, PopulateReplacesEveryContentFieldAndDropsThumbnailAndRichText) {
    Clipping* clipping = Clipping::create(view());
    clipping->populate(ClipContent::text(QStringLiteral("old")));
    // Leaves values behind that the second populate() has to clear. Rich text sits in the same
    // binary field as image bytes, so a leftover could be taken for the formatting of the new
    // text.
    clipping->setBinaryContent(QByteArray("{\\rtf1 old}"));
    clipping->setThumbnailData(QByteArray("thumb"));
    clipping->setUrlString(QStringLiteral("https://stale.example"));

    const auto content = ClipContent::text(QStringLiteral("new text"));
    clipping->populate(content);
    EXPECT_EQ(clipping->typeRaw(), 0);
    EXPECT_EQ(clipping->textContent(), QStringLiteral("new text"));
    EXPECT_EQ(clipping->binaryContent(), std::nullopt);
    EXPECT_EQ(clipping->thumbnailData(), std::nullopt);
    EXPECT_EQ(clipping->urlString(), std::nullopt);
    // Checksum, preview and size have to be those of the new content. Left at the old values they
    // would describe a text that is no longer stored.
    EXPECT_EQ(clipping->checksum(), content.checksum());
    EXPECT_EQ(clipping->preview(), content.preview());
    EXPECT_EQ(clipping->byteCount(), content.byteCount());
}

TEST_F(ClippingTest, PopulateWithFilesWritesACompactJsonArrayOfPaths) {
    Clipping* clipping = Clipping::create(view());
    // Starts as text so that the change of kind has something to clear.
    clipping->populate(ClipContent::text(QStringLiteral("was text")));
    const auto files = ClipContent::files({QUrl::fromLocalFile(QStringLiteral("/home/me/a b.txt")),
                                           QUrl::fromLocalFile(QStringLiteral("/tmp/dir/"))});
    clipping->populate(files);
    EXPECT_EQ(clipping->typeRaw(), 3);
    EXPECT_EQ(clipping->textContent(), std::nullopt);
    // Compared byte for byte: slashes are escaped as \/, there is no space after the comma, and
    // the trailing slash of /tmp/dir/ is gone. The two paths keep the order in which they were
    // given.
    EXPECT_EQ(clipping->fileBookmarks(), QByteArray(R"(["\/home\/me\/a b.txt","\/tmp\/dir"])"));
}

TEST_F(ClippingTest, PopulatedContentSurvivesTheStoreForEveryKind) {
    // Each value has a detail that a careless round trip would lose: the \r\n and the trailing
    // space, the query and fragment, 300,000 image bytes, and a path outside ASCII.
    const ClipContent contents[] = {
        ClipContent::text(QStringLiteral("line one\r\nline two ")),
        *ClipContent::parseLink(QStringLiteral("https://example.com/path?q=1#frag")),
        ClipContent::image(QByteArray(300'000, '\x7f')),
        ClipContent::files({QUrl::fromLocalFile(QStringLiteral("/srv/ünïcode/file.txt"))}),
    };
    for (const auto& content : contents) {
        Clipping* clipping = Clipping::create(view());
        clipping->populate(content);
        view().save();
        // Forces the comparison to use what was written to the file.
        reopen();
        Clipping* stored = fetchOnlyClipping();
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->clipType(), content.type());
        EXPECT_EQ(stored->content(), content);
        EXPECT_EQ(stored->checksum(), content.checksum());
        // Empties the store for the next turn, because fetchOnlyClipping() expects exactly one
        // clipping.
        view().deleteObject(stored);
        view().save();
    }
}

TEST_F(ClippingTest, PopulateLeavesIdentityDatesTitleSourceAndGroupAlone) {
    Pinboard* group = Pinboard::create(view());
    Clipping* clipping = Clipping::create(view());
    const QUuid id = QUuid::createUuid();
    const QDateTime created = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    clipping->setId(id);
    clipping->setCreatedAt(created);
    clipping->setTitle(QStringLiteral("Title"));
    clipping->setSourceAppName(QStringLiteral("Editor"));
    clipping->setSourceBundleID(QStringLiteral("org.example.editor"));
    // Not 0, the model default, so that a reset by populate() would show.
    clipping->setOrderInPinboard(4);
    clipping->setPinboard(group);

    // Comes after the setters on purpose: everything set above has to outlive the change of
    // content.
    clipping->populate(ClipContent::image(QByteArray("img")));
    EXPECT_EQ(clipping->id(), id);
    EXPECT_EQ(clipping->createdAt(), created);
    EXPECT_EQ(clipping->title(), QStringLiteral("Title"));
    EXPECT_EQ(clipping->sourceAppName(), QStringLiteral("Editor"));
    EXPECT_EQ(clipping->sourceBundleID(), QStringLiteral("org.example.editor"));
    EXPECT_EQ(clipping->orderInPinboard(), 4);
    EXPECT_EQ(clipping->pinboard(), group);
}

TEST_F(ClippingTest, DeletingAClipGroupKeepsItsMembersInTheHistory) {
    Pinboard* group = Pinboard::create(view());
    for (int i = 0; i < 3; ++i) {
        Clipping* clipping = Clipping::create(view());
        clipping->populate(ClipContent::text(QString::number(i)));
        group->addClipping(clipping);
    }
    // The group and its members have to be in the store first, so that the later save deletes an
    // existing group and updates existing rows.
    view().save();
    ASSERT_EQ(group->clippings().size(), 3);

    view().deleteObject(group);
    view().save();
    // Shows that the cleared link was written to the file, and not just changed on the objects in
    // memory.
    reopen();
    const auto clippings = view().fetch(FetchRequest(Clipping::entityName));
    EXPECT_EQ(clippings.size(), 3);
    for (ManagedObject* object : clippings)
        EXPECT_EQ(Clipping::cast(object)->pinboard(), nullptr);
    EXPECT_EQ(view().count(FetchRequest(Pinboard::entityName)), 0);
}

TEST_F(ClippingTest, DeletingAClippingRemovesItFromItsGroup) {
    Pinboard* group = Pinboard::create(view());
    Clipping* kept = Clipping::create(view());
    Clipping* gone = Clipping::create(view());
    group->addClipping(kept);
    group->addClipping(gone);
    view().save();
    // The group is not touched or fetched again. Its own list has to lose the deleted member
    // through the relationship.
    view().deleteObject(gone);
    view().save();
    EXPECT_EQ(group->clippings(), QList<Clipping*>{kept});
}

// Large binary values stay inside the store file, whichever variant opened it, so
// a store (and an archive in particular) is always one self-contained file.
TEST(HistoryStoreFilesTest, LargeImagesAndThumbnailsStayInsideTheStoreFile) {
    // Covers both variants of the model. The inline run also sets the journal mode to DELETE, in
    // which SQLite removes its journal file when a transaction ends.
    for (const bool inlineData : {false, true}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Brovik.sqlite"));
        {
            // The inner block destroys the controller before the directory is listed, so that
            // files which exist only while the store is open do not count.
            PersistenceController::Options options;
            options.storeAt = path;
            options.inlineArchiveData = inlineData;
            if (inlineData)
                options.pragmas =
                    QMap<QString, QString>{{QStringLiteral("journal_mode"), QStringLiteral("DELETE")}};
            PersistenceController controller(options);
            Clipping* clipping = Clipping::create(*controller.viewContext());
            // 4 << 20 is 4,194,304 bytes, and the thumbnail below is 512 << 10, or 524,288 bytes.
            clipping->populate(ClipContent::image(QByteArray(4 << 20, 'i')));
            clipping->setThumbnailData(QByteArray(512 << 10, 't'));
            controller.viewContext()->save();
        }
        // Hidden entries are listed too, so a hidden side file or folder with the binary data
        // would be noticed.
        const QStringList left =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        EXPECT_EQ(left, QStringList{QStringLiteral("Brovik.sqlite")}) << "inline " << inlineData;
        // The file is larger than the image alone, so the image bytes have to be inside it.
        EXPECT_GT(QFileInfo(path).size(), 4 << 20);
    }
}

} // namespace
