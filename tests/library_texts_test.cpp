// The library's own texts under low memory: looked up without being stored.
#include "game_fixture.h"

#include "startup.h"

// A stored text would come back as the library's copy; one answered as
// written comes back as the very text asked for, so no allocation was needed
// and none could fail.
TEST(LibraryTexts, AreAnsweredAsWrittenWithoutBeingStored)
{
    ASSERT_NO_FATAL_FAILURE(init_headless_allegro());
    answer_library_texts_as_written();
    for (const char *text : {"DIGMID patch set not found", "A text the library has never looked up before"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(text, get_config_text(text));
    }
}
