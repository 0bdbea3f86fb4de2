// Filled in by the export: the issue's articles and ressorts with their page ranges.
window.velk = window.velk || {};
window.velk.issue = {
    articles: __$VTL_ARTICLES_JSON$__,
    topics: __$VTL_TOPICS_JSON$__,
    landscapePageCount: __$VTL_NUM_PAGES_LANDSCAPE_IPAD$__
};
