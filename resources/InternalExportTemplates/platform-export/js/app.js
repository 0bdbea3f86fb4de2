// The reader's start page: the issue's articles in order. The service's renderer sets the
// constants after this script has run.
(function () {
    'use strict';
    var velk = window.velk = window.velk || {};
    velk.constants = velk.constants || {};
    velk.issue = velk.issue || { articles: [] };
    document.addEventListener('DOMContentLoaded', function () {
        var list = document.getElementById('articles');
        if (!list)
            return;
        velk.issue.articles.forEach(function (article) {
            var item = document.createElement('li');
            item.textContent = article.name;
            list.appendChild(item);
        });
    });
})();
